// Stored note bodies come from another app's database: any bytes must decode or give nothing.
#include <cstddef>
#include <cstdint>

#include "frame/text.h"
#include "notes/note_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const olvex::notes::ByteView bytes(data, size);
    if (auto text = olvex::notes::decodeNoteBody(bytes)) {
        if (!olvex::isValidUtf8(*text)) __builtin_trap();
        auto [cut, truncated] = olvex::truncateUtf8(*text, size / 2);
        if (cut.size() > size / 2 || truncated != (text->size() > size / 2)) __builtin_trap();
        if (text->compare(0, cut.size(), cut) != 0) __builtin_trap();
    }
    // The same bytes behind a gzip header, so the inflater sees them too.
    if (size >= 10) {
        olvex::notes::Bytes member = {0x1F, 0x8B, 8, data[0], 0, 0, 0, 0, 0, 3};
        member.insert(member.end(), data + 1, data + size);
        member.insert(member.end(), 8, 0);
        if (auto inflated = olvex::notes::gunzip(member)) {
            if (inflated->size() > olvex::notes::kMaxInflatedBytes) __builtin_trap();
        }
    }
    return 0;
}
