// Arbitrary SPEC texts: a modes map of all five apps or a usage failure, nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/modes.h"
#include "frame/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string spec(reinterpret_cast<const char*>(data), size);
    try {
        olvex::AppModes modes = olvex::parseModesSpec(spec);
        if (modes.size() != 5 || modes.at("contacts") == olvex::AppMode::act) std::abort();
    } catch (const olvex::Failure& failure) {
        if (failure.code != "usage") std::abort();
    }
    return 0;
}
