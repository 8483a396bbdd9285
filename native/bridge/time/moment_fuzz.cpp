// Arbitrary texts through the time parser: a moment or the one usage failure, and every
// accepted moment prints and parses back to the same instant.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/failure.h"
#include "time/moment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    olvex::Moment moment;
    try {
        moment = olvex::parseMoment(text, "from");
    } catch (const olvex::Failure& failure) {
        if (failure.code != "usage") std::abort();
        return 0;
    }
    double whole = std::floor(moment.date);
    std::string printed = olvex::stamp(whole);
    // Instants past year 9999 or before year 0 print in a form the parser does not take.
    if (printed.size() != 20 && printed.size() != 25) return 0;
    olvex::Moment again = olvex::parseMoment(printed, "from");
    if (again.date != whole) std::abort();
    return 0;
}
