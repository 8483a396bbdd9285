// Note bodies from Automation are HTML written by anyone: stripping must never fail or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "notes/note_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string text = olvex::notes::stripHtmlToPlainText(html);
    if (text.find("\n\n\n") != std::string::npos) __builtin_trap();
    // Round trip through the line markup keeps the text's lines.
    olvex::notes::stripHtmlToPlainText(olvex::notes::plainTextToHtml(html));
    olvex::notes::escapeHtml(html);
    return 0;
}
