// Any bytes as an Info.plist: an identifier or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/linux_main_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto identifier = olvex::notify::bundleIdentifierFromPlist(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (identifier && identifier->empty()) __builtin_trap();
    return 0;
}
