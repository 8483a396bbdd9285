#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "messages/testing/messages_test_support.h"

namespace olvex::fixtures {
namespace {

class MessagesPagingTest : public MessagesStoreTest {};

// Walks the conversation backwards page by page, as the host does, and checks that the pages
// meet exactly: every message once, in the order of (date, row id), newest first.
TEST_P(MessagesPagingTest, BeforeRowIdWalksTheWholeConversationWithoutGapsOrRepeats) {
    auto& db = store();
    db.begin();
    const int64_t chat = db.addChat({.guid = "iMessage;+;chat-paging", .style = 43});
    const int64_t other = db.addChat({.guid = "iMessage;-;other@example.com"});
    // 320 messages over 40 seconds: eight share each second; row ids run against the dates so
    // that neither alone gives the order. Old stores keep whole seconds only.
    std::vector<int> seconds(320);
    for (int i = 0; i < 320; ++i) seconds[i] = i % 40;
    std::shuffle(seconds.begin(), seconds.end(), std::mt19937(7));
    const int64_t base = referenceNs(2026, 11, 18, 9, 0, 0);
    std::vector<std::pair<int64_t, int64_t>> expected;  // (date ns, row id)
    for (int i = 0; i < 320; ++i) {
        const int64_t date = base + int64_t{seconds[i]} * 1'000'000'000 + (i % 3) * 1000;
        const int64_t id =
            db.addMessage({.text = std::string("m").append(std::to_string(i)), .dateNs = date, .chats = {chat}});
        const int64_t stored = current() ? date : date / 1'000'000'000 * 1'000'000'000;
        expected.push_back({stored, id});
        db.addMessage({.text = "elsewhere", .dateNs = date, .chats = {other}});
    }
    db.commit();
    std::sort(expected.begin(), expected.end(), std::greater<>());
    std::vector<int64_t> expectedIds;
    for (const auto& [date, id] : expected) expectedIds.push_back(id);

    for (int limit : {1, 7, 200}) {
        std::vector<int64_t> seen;
        std::optional<int64_t> before;
        for (int call = 0; call < 400; ++call) {
            std::vector<std::string> words = {"read", "iMessage;+;chat-paging", "--limit",
                                              std::to_string(limit)};
            if (before) {
                words.push_back("--before-rowid");
                words.push_back(std::to_string(*before));
            }
            const Json page = run(words);
            const Json& messages = page["messages"];
            ASSERT_LE(messages.size(), static_cast<size_t>(limit));
            for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                seen.push_back((*it)["rowid"].get<int64_t>());
            }
            if (!page["more"].get<bool>()) break;
            ASSERT_EQ(page["next_before_rowid"], messages.front()["rowid"]);
            before = page["next_before_rowid"].get<int64_t>();
        }
        EXPECT_EQ(seen, expectedIds) << "limit " << limit;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, MessagesPagingTest,
                         ::testing::Values(ChatDbGeneration::secondsDates,
                                           ChatDbGeneration::current),
                         generationName);

}  // namespace
}  // namespace olvex::fixtures
