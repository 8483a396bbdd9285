/*
 * Turns a stored note body into its text in two steps: a body that begins with the gzip magic is
 * inflated first, then three nested length-delimited fields are followed down to the text, which
 * must be valid UTF-8. A failure at either step is an empty optional passed straight up, though a
 * deflate stream that ends early still yields the bytes it had produced. The wire reader works on
 * views, so the inflated buffer has to stay alive until the text has been copied out of it.
 */
#include "notes/note_body.h"

#include <zlib.h>

#include <memory>

#include "frame/text.h"

namespace olvex::notes {
namespace {

// Bits of the gzip flag byte. gunzip steps over the fields in the order they are stored (extra,
// name, comment, header CRC), which is not the order of the bit values.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

// Skips a zero-terminated header field; false when no terminator comes before `end`.
bool skipZeroTerminated(ByteView data, size_t& pos, size_t end) {
    if (pos >= end) return false;
    for (; pos < end; ++pos) {
        if (data[pos] == 0) {
            ++pos;
            return true;
        }
    }
    return false;
}

// Raw DEFLATE in fixed-size passes, refusing output past the cap as soon as it appears.
std::optional<Bytes> inflateRaw(ByteView deflated) {
    z_stream stream{};
    // Negative window bits select raw DEFLATE: gunzip has already stepped over the header, so zlib
    // must not look for one.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    // Declared after a successful init, so each later return releases zlib's state.
    struct Guard {
        z_stream* s;
        ~Guard() { inflateEnd(s); }
    } guard{&stream};

    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    auto chunk = std::make_unique_for_overwrite<uint8_t[]>(kInflateChunkBytes);
    Bytes result;
    for (;;) {
        stream.next_out = chunk.get();
        stream.avail_out = static_cast<uInt>(kInflateChunkBytes);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = kInflateChunkBytes - stream.avail_out;
        if (produced > 0) {
            // Checked before the append, so `result` never exceeds the cap; exactly the cap is
            // accepted.
            if (result.size() + produced > kMaxInflatedBytes) return std::nullopt;
            result.insert(result.end(), chunk.get(), chunk.get() + produced);
        }
        if (status == Z_STREAM_END) return result;
        if (status == Z_OK) {
            if (produced == 0 && stream.avail_in == 0) return result;
            continue;
        }
        // No progress possible: the input ran out before the final block, which still gives
        // what was produced.
        if (status == Z_BUF_ERROR) return result;
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> gunzip(ByteView data) {
    // 10 header bytes plus 8 trailer bytes. This also keeps the subtraction for `end` from
    // wrapping and the fixed indexes below in range.
    if (data.size() < 18) return std::nullopt;
    if (data[0] != 0x1F || data[1] != 0x8B || data[2] != 8) return std::nullopt;
    const uint8_t flags = data[3];
    const size_t end = data.size() - 8;  // CRC-32 and size are never read
    size_t pos = 10;
    if (flags & kFlagExtra) {
        if (12 > end) return std::nullopt;
        // Little-endian: bytes 4, 0 give a length of 4, so `pos` becomes 16.
        const size_t xlen = data[10] | (static_cast<size_t>(data[11]) << 8);
        pos = 12 + xlen;
        if (pos > end) return std::nullopt;
    }
    if ((flags & kFlagName) && !skipZeroTerminated(data, pos, end)) return std::nullopt;
    if ((flags & kFlagComment) && !skipZeroTerminated(data, pos, end)) return std::nullopt;
    if (flags & kFlagHeaderCrc) {
        pos += 2;
        if (pos > end) return std::nullopt;
    }
    // Each branch above leaves `pos` at or before `end`, so the length cannot wrap.
    return inflateRaw(data.subspan(pos, end - pos));
}

std::optional<uint64_t> ProtoWireReader::readVarint() {
    if (static_cast<size_t>(pos) >= bytes.size()) return std::nullopt;
    uint64_t value = 0;
    unsigned shift = 0;
    for (;;) {
        const uint8_t byte = bytes[static_cast<size_t>(pos++)];
        // Low groups come first: 0x96 0x01 is 0x16 plus 1 << 7, which is 22 + 128 = 150.
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
        if (static_cast<size_t>(pos) >= bytes.size()) return std::nullopt;
        shift += 7;
        // A tenth byte that still asks for more would need a shift of 70, undefined on 64 bits.
        if (shift >= 64) return std::nullopt;
    }
}

std::optional<ByteView> ProtoWireReader::nextLengthDelimitedField(uint64_t targetField) {
    while (static_cast<size_t>(pos) < bytes.size()) {
        const std::optional<uint64_t> key = readVarint();
        if (!key) return std::nullopt;
        // Key 0x12 is wire type 2 (0x12 & 7) of field 2 (0x12 >> 3).
        const uint64_t wireType = *key & 7;
        const uint64_t field = *key >> 3;
        switch (wireType) {
            case 0:
                if (!readVarint()) return std::nullopt;
                break;
            case 1:
                if (left() < 8) return std::nullopt;
                pos += 8;
                break;
            case 5:
                if (left() < 4) return std::nullopt;
                pos += 4;
                break;
            case 2: {
                const std::optional<uint64_t> length = readVarint();
                // Compared as unsigned before the cast, so a huge length cannot turn negative and
                // move `pos` backwards.
                if (!length || *length > left()) return std::nullopt;
                const size_t start = static_cast<size_t>(pos);
                pos += static_cast<int64_t>(*length);
                // `pos` is already past the payload, so calling again finds the next match.
                if (field == targetField) return bytes.subspan(start, static_cast<size_t>(*length));
                break;
            }
            default:  // groups and invalid wire types
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> extractNoteProtoText(ByteView data) {
    ProtoWireReader outer(data);
    std::optional<ByteView> document = outer.nextLengthDelimitedField(2);
    if (!document) return std::nullopt;
    ProtoWireReader documentReader(*document);
    std::optional<ByteView> note = documentReader.nextLengthDelimitedField(3);
    if (!note) return std::nullopt;
    ProtoWireReader noteReader(*note);
    std::optional<ByteView> text = noteReader.nextLengthDelimitedField(2);
    if (!text) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(text->data()), text->size());
    if (!isValidUtf8(result)) return std::nullopt;
    return result;
}

std::optional<std::string> decodeNoteBody(ByteView data) {
    // No bare body is lost here: as a key, 0x1F has wire type 7, which the reader rejects anyway.
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        std::optional<Bytes> inflated = gunzip(data);
        if (!inflated) return std::nullopt;
        return extractNoteProtoText(*inflated);
    }
    return extractNoteProtoText(data);
}

}  // namespace olvex::notes
