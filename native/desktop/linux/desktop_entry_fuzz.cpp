// Desktop files are whatever an installed package or the user wrote.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/linux/desktop_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line doubles as a locale.
    std::string_view locale = text.substr(0, text.find('\n'));
    if (auto entry = olvex::desktop::parseDesktopEntry(text, "fuzz"))
        (void)olvex::desktop::localizedName(*entry, locale);
    return 0;
}
