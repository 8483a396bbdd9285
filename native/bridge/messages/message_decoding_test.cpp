#include "messages/message_decoding.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <limits>

#include "messages/testing/chat_db_builder.h"

namespace olvex {
namespace {

using fixtures::BodyStringClass;
using fixtures::referenceNs;
using fixtures::typedstreamBody;
using Bytes = std::vector<uint8_t>;

void useTimeZone(const char* id) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(id)));
}

// The smallest blob the decoder reads: header, class name, marker, length bytes, text bytes.
Bytes blobWith(const Bytes& lengthBytes, const std::string& text,
               const std::string& className = "NSString") {
    Bytes blob = {0x04, 0x0B};
    for (char c : std::string("streamtyped") + className) blob.push_back(static_cast<uint8_t>(c));
    blob.insert(blob.end(), {0x01, 0x94, 0x84, 0x01, 0x2B});
    blob.insert(blob.end(), lengthBytes.begin(), lengthBytes.end());
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

TEST(MessageDate, NormalisesSecondsAndNanoseconds) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    struct Case {
        std::optional<int64_t> stored;
        std::optional<int64_t> nanos;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {0, std::nullopt},
        {5, 5'000'000'000},
        {-5, -5'000'000'000},
        {1'000'000'000'000, std::nullopt},  // counted as seconds, and too large for nanoseconds
        {1'000'000'000'001, 1'000'000'000'001},
        {-1'000'000'000'001, -1'000'000'000'001},
        {9'223'372'036, 9'223'372'036'000'000'000},
        {9'223'372'037, std::nullopt},
        {max, max},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appleMessageDateNs(c.stored), c.nanos) << c.stored.value_or(-1);
    }
}

TEST(MessageDate, StampsKeepTheFractionToThreeToNineDigits) {
    useTimeZone("UTC");
    const int64_t base = referenceNs(2026, 11, 18, 8, 30, 0);
    struct Case {
        int64_t stored;
        std::string text;
    } cases[] = {
        {base, "2026-11-18T08:30:00Z"},
        {base + 500'000'000, "2026-11-18T08:30:00.500Z"},
        {base + 123'456'789, "2026-11-18T08:30:00.123456789Z"},
        {base + 120'000, "2026-11-18T08:30:00.00012Z"},
        {base + 1, "2026-11-18T08:30:00.000000001Z"},
        {base / 1'000'000'000, "2026-11-18T08:30:00Z"},  // an old row in seconds
        {-1'000'000'000'000'000'001, "1969-04-24T22:13:19.999999999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(stampMessageDate(c.stored), c.text) << c.stored;
    EXPECT_EQ(stampMessageDate(0), std::nullopt);
    EXPECT_EQ(stampMessageDate(std::nullopt), std::nullopt);
}

TEST(MessageDate, FractionGoesBeforeTheOffsetInEveryZone) {
    const int64_t base = referenceNs(2026, 11, 18, 8, 30, 0, 250'000'000);
    useTimeZone("Europe/Berlin");
    EXPECT_EQ(stampMessageDate(base), "2026-11-18T09:30:00.250+01:00");
    useTimeZone("America/New_York");
    EXPECT_EQ(stampMessageDate(base), "2026-11-18T03:30:00.250-05:00");
    useTimeZone("UTC");
}

TEST(MessageText, PrefersTheTextColumnUnlessOnlyPlaceholdersRemain) {
    const Bytes body = typedstreamBody("from the body");
    EXPECT_EQ(resolveMessageText(" hi ", body), " hi ");
    EXPECT_EQ(resolveMessageText("a\uFFFCb", std::nullopt), "ab");
    EXPECT_EQ(resolveMessageText("\uFFFC  \uFFFC\n", body), "from the body");
    EXPECT_EQ(resolveMessageText("\uFFFC", std::nullopt), "");
    EXPECT_EQ(resolveMessageText(std::nullopt, body), "from the body");
    EXPECT_EQ(resolveMessageText(std::nullopt, Bytes{1, 2, 3}), "");
    EXPECT_EQ(resolveMessageText(std::nullopt, std::nullopt), "");
}

TEST(Typedstream, DecodesTheBodiesTheMessagesAppWrites) {
    const std::string accented = "Caf\u00E9 at 8? \U0001F44D";
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody(accented)), accented);
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody("edited", BodyStringClass::mutableString)),
              "edited");
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody("only", BodyStringClass::mutableOnly)), "only");
    const std::string long300(300, 'x');
    const Bytes body300 = typedstreamBody(long300);
    EXPECT_EQ(decodeTypedstreamText(body300), long300);
    const std::string long70k(70'000, 'y');  // past 16 bits: the 0x82 form
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody(long70k)), long70k);
    // Only the first string counts; attachment placeholders are dropped.
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody("\uFFFCnice photo")), "nice photo");
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody("\uFFFC")), std::nullopt);
    EXPECT_EQ(decodeTypedstreamText(typedstreamBody(" \n ")), std::nullopt);
}

TEST(Typedstream, ReadsEveryLengthForm) {
    const std::string t300(300, 'a');
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x81, 0x2C, 0x01}, t300)), t300);
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x82, 0x05, 0, 0, 0}, "hello")), "hello");
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x83, 0x05, 0, 0, 0}, "hello")), "hello");
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x83, 0x05, 0, 0, 0x80}, "hello")), std::nullopt);
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x84, 0x05, 0, 0, 0, 0, 0, 0, 0}, "hello")), "hello");
    EXPECT_EQ(decodeTypedstreamText(
                  blobWith({0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "hello")),
              std::nullopt);
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x7F}, std::string(127, 'b'))),
              std::string(127, 'b'));
    EXPECT_EQ(decodeTypedstreamText(blobWith({0x05}, "hello", "NSMutableString")), "hello");
}

TEST(Typedstream, RefusesBrokenBlobs) {
    const Bytes good = blobWith({0x05}, "hello");
    struct Case {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"empty", {}},
        {"short", Bytes(good.begin(), good.begin() + 15)},
        {"no header",
         [&] {
             Bytes b = good;
             b[0] = 0x05;
             return b;
         }()},
        {"header only", blobWith({}, "", "")},
        {"no class name", blobWith({0x05}, "hello", "NSData")},
        {"no marker",
         [&] {
             Bytes b = good;
             b[25] = 0x2C;
             return b;
         }()},
        {"marker at the end", Bytes(good.begin(), good.begin() + 26)},
        {"length 0x80", blobWith({0x80}, "hello")},
        {"length 0x85", blobWith({0x85}, "hello")},
        {"length 0xFF", blobWith({0xFF}, "hello")},
        {"cut 0x81 length", blobWith({0x81, 0x05}, "")},
        {"cut 0x82 length", blobWith({0x82, 0x05, 0}, "")},
        {"cut 0x84 length", blobWith({0x84, 0x05, 0, 0}, "")},
        {"length past the end", blobWith({0x06}, "hello")},
        {"16-bit length past the end", blobWith({0x81, 0xFF, 0xFF}, "hello")},
        {"invalid UTF-8", blobWith({0x02}, "\xC3\x28")},
        {"surrogate in UTF-8", blobWith({0x03}, "\xED\xA0\x80")},
        {"overlong UTF-8", blobWith({0x02}, "\xC0\xAF")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeTypedstreamText(c.blob), std::nullopt) << c.what;
    }
}

TEST(Typedstream, FindSubsequence) {
    const Bytes data = {1, 2, 3, 1, 2};
    const Bytes pattern = {1, 2};
    EXPECT_EQ(findSubsequence(data, pattern, 0), 0u);
    EXPECT_EQ(findSubsequence(data, pattern, 1), 3u);
    EXPECT_EQ(findSubsequence(data, pattern, 4), std::nullopt);
    EXPECT_EQ(findSubsequence(data, pattern, 99), std::nullopt);
    EXPECT_EQ(findSubsequence(data, Bytes{}, 0), std::nullopt);
    EXPECT_EQ(findSubsequence(Bytes{1}, pattern, 0), std::nullopt);
}

TEST(Reaction, WordsRemovalAndOptionalKeys) {
    struct Case {
        int64_t type;
        const char* word;
        bool removed;
    } cases[] = {
        {2000, "loved", false},      {2001, "liked", false},       {2002, "disliked", false},
        {2003, "laughed", false},    {2004, "emphasized", false},  {2005, "questioned", false},
        {2006, "emoji", false},      {3000, "loved", true},        {3001, "liked", true},
        {3006, "emoji", true},       {2007, "other(2007)", false}, {3500, "other(3500)", true},
        {3999, "other(3999)", true}, {4000, "other(4000)", false}, {1000, "other(1000)", false},
        {-1, "other(-1)", false},
    };
    for (const auto& c : cases) {
        const auto record = reactionInfo(c.type, std::nullopt, std::nullopt);
        ASSERT_TRUE(record) << c.type;
        EXPECT_EQ(*record, (Json{{"type", c.word}, {"removed", c.removed}})) << c.type;
    }
    EXPECT_EQ(reactionInfo(0, "p:0/X", "x"), std::nullopt);
    EXPECT_EQ(*reactionInfo(2006, "p:0/GUID", "\U0001F389"), (Json{{"type", "emoji"},
                                                                   {"removed", false},
                                                                   {"target_guid", "p:0/GUID"},
                                                                   {"emoji", "\U0001F389"}}));
    EXPECT_EQ(*reactionInfo(2001, "", ""), (Json{{"type", "liked"}, {"removed", false}}));
}

}  // namespace
}  // namespace olvex
