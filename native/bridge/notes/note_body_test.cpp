/*
 * Tests body decoding from the bottom up: gzip framing, then varints and fields, then text
 * extraction, then the choice between gzip and bare bodies. Valid input comes largely from the
 * shared fixtures, while malformed input is spelled out in bytes or made by damaging a valid
 * sample. The local helpers encode minimal messages by hand, so the reader is also checked against
 * an encoding that the fixtures do not supply. Table rows carry a label that is printed when they
 * fail.
 */
#include "notes/note_body.h"

#include <gtest/gtest.h>

#include "notes/testing/note_store_builder.h"

namespace olvex::notes {
namespace {

using fixtures::GzipHeader;
using fixtures::gzipMember;
using fixtures::noteBodyMessage;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Keeps "absent" apart from "empty", which a plain string could not do.
std::optional<std::string> gunzipText(const Bytes& data) {
    std::optional<Bytes> out = gunzip(data);
    if (!out) return std::nullopt;
    return std::string(out->begin(), out->end());
}

TEST(Gunzip, SkipsEveryOptionalHeaderField) {
    const Bytes content = bytesOf("the quick brown fox jumps over the lazy dog");
    const std::vector<std::pair<const char*, GzipHeader>> headers = {
        {"no fields", {}},
        {"name and comment", {.name = "note.bin", .comment = "made by a test"}},
        {"extra", {.extra = Bytes{'A', 'B', 4, 0, 1, 2, 3, 4}}},
        {"empty extra", {.extra = Bytes{}}},
        {"header crc", {.headerCrc = true}},
        {"everything", {.name = "n", .comment = "", .extra = Bytes{9}, .headerCrc = true}},
    };
    // The row with all fields set matters most: a skip in the wrong order or of the wrong length
    // would start the inflater on the wrong byte.
    for (const auto& [label, header] : headers) {
        EXPECT_EQ(gunzipText(gzipMember(content, header)),
                  std::string(content.begin(), content.end()))
            << label;
    }
}

TEST(Gunzip, IgnoresTheTrailer) {
    Bytes member = gzipMember(bytesOf("trailer is never checked"));
    // Inverts all 8 trailer bytes, so neither the checksum nor the size can match by luck.
    for (size_t i = member.size() - 8; i < member.size(); ++i) member[i] ^= 0xFF;
    EXPECT_EQ(gunzipText(member), "trailer is never checked");
}

TEST(Gunzip, RejectsBadFraming) {
    const Bytes good = gzipMember(bytesOf("x"));
    Bytes wrongMagic = good;
    // Each of these two copies differs from `good` in one byte, so the rejection can come from
    // that byte alone.
    wrongMagic[1] = 0x8C;
    Bytes wrongMethod = good;
    wrongMethod[2] = 7;
    // FEXTRA on 19 bytes: the extra length itself would reach into the trailer.
    Bytes extraTooShort = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes extraTooLong = gzipMember(bytesOf("x"), {.extra = Bytes{1, 2}});
    // The length goes from 2 to 255, which puts `pos` at 12 + 255 = 267, far beyond this short
    // member.
    extraTooLong[10] = 0xFF;  // XLEN past the end
    // These 22 bytes put `end` at 14, so the scan from 10 sees just the four letters.
    Bytes unterminatedName = {
        0x1F, 0x8B, 8,   0x08, 0, 0, 0, 0, 0, 3, 'a',
        'b',  'c',  'd', 0,    0, 0, 0, 0, 0, 0, 0};  // the only zero is in the trailer
    Bytes crcPastEnd = {0x1F, 0x8B, 8, 0x02, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    crcPastEnd.resize(19);
    // 17 bytes is one short of header plus trailer. In the bad deflate row the low bits of 0xFF
    // select the reserved block type 3, so inflate reports a data error instead of running out of
    // input, and nothing is returned.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17)},
        {"wrong magic", wrongMagic},
        {"not deflate", wrongMethod},
        {"extra on 19 bytes", extraTooShort},
        {"extra longer than the input", extraTooLong},
        {"name without terminator", unterminatedName},
        {"bad deflate data",
         {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [label, data] : cases) EXPECT_FALSE(gunzip(data)) << label;
}

TEST(Gunzip, TruncatedStreamGivesWhatWasProduced) {
    std::string text;
    // The numbers jump about, so the text does not shrink to almost nothing and half of the member
    // still holds real output.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
    const Bytes member = gzipMember(bytesOf(text));
    // Drop the end of the DEFLATE data, then put back 8 bytes standing for the trailer.
    Bytes cut(member.begin(), member.begin() + static_cast<std::ptrdiff_t>(member.size() / 2));
    cut.insert(cut.end(), 8, 0);
    std::optional<std::string> out = gunzipText(cut);
    ASSERT_TRUE(out);
    EXPECT_GT(out->size(), 0u);
    EXPECT_LT(out->size(), text.size());
    // Partial output must be a true prefix of the text, not merely shorter.
    EXPECT_EQ(text.compare(0, out->size(), *out), 0);
}

TEST(Gunzip, CapsTheInflatedSizeAtSixteenMebibytes) {
    // A run of one letter compresses to a small member. 16 MiB is 256 full chunks, so the extra
    // byte below arrives in pass 257 and is refused there, while the exact size passes.
    const Bytes exactly(kMaxInflatedBytes, 'z');
    std::optional<Bytes> out = gunzip(gzipMember(exactly));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), kMaxInflatedBytes);

    const Bytes oneMore(kMaxInflatedBytes + 1, 'z');
    EXPECT_FALSE(gunzip(gzipMember(oneMore)));
}

// Low seven bits first, with the top bit set while more follow: 150 becomes 0x96, 0x01.
void appendVarint(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// The 2 in the key is the length-delimited wire type: field 2 holding "x" is 0x12, 0x01, 0x78.
Bytes field(uint64_t number, const Bytes& payload) {
    Bytes out;
    appendVarint(out, number << 3 | 2);
    appendVarint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// outer 2 -> 3 -> 2 with nothing around it.
Bytes bareMessage(const Bytes& text) {
    return field(2, field(3, field(2, text)));
}

TEST(ProtoWireReader, ReadsVarintsOfUpToTenBytes) {
    const Bytes small = {0x96, 0x01};
    ProtoWireReader one(small);
    EXPECT_EQ(one.readVarint(), 150u);
    EXPECT_EQ(one.pos, 2);

    // Nine bytes fill bits 0 to 62 and the last one sets bit 63.
    Bytes ten(9, 0xFF);
    ten.push_back(0x01);
    EXPECT_EQ(ProtoWireReader(ten).readVarint(), UINT64_MAX);

    // The tenth byte still has its continuation bit set, so reading stops before the eleventh.
    Bytes eleven(10, 0xFF);
    eleven.push_back(0x01);
    EXPECT_FALSE(ProtoWireReader(eleven).readVarint());

    const Bytes open = {0x80, 0x80};
    ProtoWireReader unterminated(open);
    EXPECT_FALSE(unterminated.readVarint());
    // Both bytes are consumed before the end is noticed.
    EXPECT_EQ(unterminated.pos, 2);
    EXPECT_FALSE(ProtoWireReader(ByteView()).readVarint());
}

TEST(ProtoWireReader, SkipsToTheFirstMatchingField) {
    // The message opens with a varint field (field 1, value 42) and a field numbered 4; both must
    // be stepped over to reach 7.
    const Bytes message =
        concat({Bytes{0x08, 0x2A}, field(4, {9}), field(7, {1, 2}), field(7, {3})});
    ProtoWireReader reader(message);
    std::optional<ByteView> first = reader.nextLengthDelimitedField(7);
    ASSERT_TRUE(first);
    EXPECT_EQ(Bytes(first->begin(), first->end()), (Bytes{1, 2}));
    // The same reader goes on after the first payload, so repeated fields come out in order.
    std::optional<ByteView> second = reader.nextLengthDelimitedField(7);
    ASSERT_TRUE(second);
    EXPECT_EQ(Bytes(second->begin(), second->end()), (Bytes{3}));
    EXPECT_FALSE(reader.nextLengthDelimitedField(7));
}

TEST(ExtractNoteProtoText, FindsTheTextPastEveryOtherWireType) {
    // The fixture body carries varint, 64-bit, 32-bit and length-delimited fields before field 2
    // and attribute runs after the text.
    EXPECT_EQ(extractNoteProtoText(noteBodyMessage("Groceries\nMilk")), "Groceries\nMilk");
    // Empty text is present, not absent.
    EXPECT_EQ(extractNoteProtoText(bareMessage({})), "");
    const std::string replacement = "see \xEF\xBF\xBC attached";  // U+FFFC stays
    EXPECT_EQ(extractNoteProtoText(noteBodyMessage(replacement)), replacement);
    // The first matching field wins at each level.
    EXPECT_EQ(extractNoteProtoText(
                  concat({bareMessage(bytesOf("first")), bareMessage(bytesOf("second"))})),
              "first");
}

TEST(ExtractNoteProtoText, MalformedMessagesGiveNothing) {
    const Bytes text = bytesOf("hello");
    Bytes lengthPastEnd = bareMessage(text);
    // Byte 1 is the outer length. It was 9 for "hello"; 127 claims more than is left.
    lengthPastEnd[1] = 0x7F;
    Bytes groupFirst = {0x0B /* field 1, start group */};
    // Good text follows the group, so a result here would mean the reader had skipped the group
    // instead of stopping.
    groupFirst = concat({groupFirst, bareMessage(text)});
    Bytes elevenByteKey(10, 0xFF);
    elevenByteKey.push_back(0x01);
    elevenByteKey = concat({elevenByteKey, bareMessage(text)});
    // Key 0x09 needs 8 bytes and has 3; key 0x0D below needs 4 and has 2.
    const Bytes fixed64Short = {0x09, 1, 2, 3};
    const Bytes fixed32Short = {0x0D, 1, 2};
    // The UTF-8 rows cover a lead byte without its continuation, a slash spread over two bytes,
    // and U+D800 encoded as if it were a character. Each is framed correctly, so the text check
    // alone rejects it.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"length beyond the end", lengthPastEnd},
        {"group before the text", groupFirst},
        {"eleven-byte varint", elevenByteKey},
        {"truncated 64-bit field", fixed64Short},
        {"truncated 32-bit field", fixed32Short},
        {"no field 3 inside 2", field(2, field(4, field(2, text)))},
        // No backtracking: the first field 2 leads nowhere, the second would.
        {"first field 2 is a dead end", concat({field(2, field(9, {})), bareMessage(text)})},
        {"invalid UTF-8", bareMessage(Bytes{'a', 0xC3, 0x28})},
        {"overlong UTF-8", bareMessage(Bytes{0xC0, 0xAF})},
        {"UTF-16 surrogate", bareMessage(Bytes{0xED, 0xA0, 0x80})},
    };
    for (const auto& [label, data] : cases) EXPECT_FALSE(extractNoteProtoText(data)) << label;
}

TEST(DecodeNoteBody, ReadsGzipAndBareBodies) {
    EXPECT_EQ(decodeNoteBody(fixtures::storedNoteBody("Café ☕")), "Café ☕");
    EXPECT_EQ(decodeNoteBody(noteBodyMessage("not compressed")), "not compressed");
    // The gzip magic commits to gzip: a broken member is not read again as a bare message.
    Bytes broken = {0x1F, 0x8B};
    const Bytes message = bareMessage(bytesOf("x"));
    broken.insert(broken.end(), message.begin(), message.end());
    EXPECT_FALSE(decodeNoteBody(broken));
    // This one inflates well, but its first byte, 'g' (0x67), is a key of wire type 7.
    EXPECT_FALSE(
        decodeNoteBody(gzipMember(bytesOf("gzip of something that is not a message\x07"))));
    // Too short for the magic, so it is read as a bare message and fails on its key.
    EXPECT_FALSE(decodeNoteBody(Bytes{0x1F}));
}

}  // namespace
}  // namespace olvex::notes
