#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/text.h"
#include "messages/message_decoding.h"

namespace {

// What every decoded text must be: well-formed UTF-8, not blank, no attachment placeholder.
void checkDecoded(const std::optional<std::string>& text) {
    if (!text) return;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text->data(), static_cast<int32_t>(text->size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) __builtin_trap();
    if (olvex::trimWhitespace(*text).empty()) __builtin_trap();
    if (text->find("\xEF\xBF\xBC") != std::string::npos) __builtin_trap();
}

}  // namespace

// The bytes as a blob, and the same bytes behind a header and a class name so that most inputs
// reach the marker and length reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecoded(olvex::decodeTypedstreamText(std::span<const uint8_t>(data, size)));
    std::vector<uint8_t> framed = {0x04, 0x0B, 's', 't', 'r', 'e', 'a', 'm', 't', 'y', 'p',
                                   'e',  'd',  'N', 'S', 'S', 't', 'r', 'i', 'n', 'g'};
    framed.insert(framed.end(), data, data + size);
    checkDecoded(olvex::decodeTypedstreamText(framed));
    (void)olvex::resolveMessageText(std::nullopt, framed);
    return 0;
}
