#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::notes {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Inflated bodies never grow past this; a hostile blob gives no body instead.
inline constexpr size_t kMaxInflatedBytes = 16 * 1024 * 1024;
inline constexpr size_t kInflateChunkBytes = 65536;
// What `get` returns of a note's text at most.
inline constexpr size_t kNoteBodyBudgetBytes = 524288;

// The content of one gzip member (header fields skipped, trailer not checked), or absent for
// anything malformed or inflating past kMaxInflatedBytes.
std::optional<Bytes> gunzip(ByteView data);

// A forward-only cursor over a protocol-buffer message. It reads the caller's bytes in place,
// so nested messages are never copied; the bytes must outlive the reader and its payloads.
class ProtoWireReader {
  public:
    explicit ProtoWireReader(ByteView data) : bytes(data) {}

    // One base-128 varint of at most 10 bytes; `pos` stays where reading stopped.
    std::optional<uint64_t> readVarint();
    // The payload of the next length-delimited field numbered `targetField`, skipping varint,
    // fixed and other length-delimited fields; absent at the end, on truncation or on a group.
    std::optional<ByteView> nextLengthDelimitedField(uint64_t targetField);

    ByteView bytes;
    int64_t pos = 0;

  private:
    size_t left() const { return bytes.size() - static_cast<size_t>(pos); }
};

// The note text of an uncompressed body message: outer field 2, then 3, then 2.
std::optional<std::string> extractNoteProtoText(ByteView data);
// The note text of a stored body, gzip'd or bare.
std::optional<std::string> decodeNoteBody(ByteView data);

}  // namespace olvex::notes
