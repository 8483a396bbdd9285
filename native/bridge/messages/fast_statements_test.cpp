// The fast statements against the reference ones: the same stores read both ways, every result
// compared whole (rows, their order and every key).
#include "messages/fast_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "messages/messages_handlers.h"
#include "messages/testing/chat_db_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"

namespace olvex::fixtures {
namespace {

// How the generated store keeps its dates.
enum class Dates {
    nanoseconds,  // as every Mac since macOS 10.13 writes them
    seconds,      // the old layout: seconds, no join dates, none of the newer indexes
    mixedUnits,   // a store upgraded from seconds: every fifth message still in seconds
    oddDates,     // NULL, zero and pre-2001 dates beside nanosecond ones
    staleJoins,   // some join rows never got their message_date (left at the default 0)
};

struct Variant {
    const char* name;
    Dates dates;
    bool searchFits;    // storeFitsFastSearch
    bool chatListFits;  // the fast chat list gives the rows
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

const Variant kVariants[] = {
    {"nanoseconds", Dates::nanoseconds, true, true}, {"seconds", Dates::seconds, false, false},
    {"mixedUnits", Dates::mixedUnits, false, false}, {"oddDates", Dates::oddDates, true, false},
    {"staleJoins", Dates::staleJoins, true, false},
};

const char* const kWords[] = {"kiwi", "Kiwi",  "kïwi", "lunch", "see", "you", "later",
                              "meet", "train", "café", "home",  "ok",  "e"};

class FastStatementsTest : public ::testing::TestWithParam<Variant> {
  protected:
    void SetUp() override {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        home_ = scratch_.path();
        platform_.home = home_;
        platform_.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"+14155550100"})};
        writeStore();
    }

    // About 600 messages over one minute, so that many share a second or a nanosecond, in chats
    // of every kind: one-to-one, groups by style and by reference, a chat without messages, one
    // whose every message is a reaction, one holding only system items; some messages joined to
    // two chats, some to none.
    void writeStore() {
        const Dates dates = GetParam().dates;
        ChatDbBuilder db(chatDbPathIn(home_), dates == Dates::seconds
                                                  ? ChatDbGeneration::secondsDates
                                                  : ChatDbGeneration::current);
        db.begin();
        std::vector<int64_t> handles;
        for (const char* id : {"+14155550100", "jonas@example.com", "+14155550142",
                               "lea@example.com", "+14155550199"}) {
            handles.push_back(db.addHandle(id));
        }
        const int64_t direct = db.addChat({.guid = "iMessage;-;+14155550100",
                                           .chatIdentifier = "+14155550100",
                                           .handles = {handles[0]}});
        const int64_t hike = db.addChat({.guid = "iMessage;+;chat1",
                                         .chatIdentifier = "chat1",
                                         .displayName = "Café crew",
                                         .style = 43,
                                         .handles = {handles[0], handles[1], handles[3]}});
        const int64_t pair = db.addChat({.guid = "iMessage;-;chat2",
                                         .chatIdentifier = "chat2",
                                         .handles = {handles[2], handles[1]}});
        const int64_t quiet = db.addChat(
            {.guid = "iMessage;-;quiet@example.com", .chatIdentifier = "quiet@example.com"});
        const int64_t tapbacks = db.addChat({.guid = "iMessage;-;+14155550142",
                                             .chatIdentifier = "+14155550142",
                                             .handles = {handles[2]}});
        const int64_t system = db.addChat({.guid = "iMessage;+;chat3",
                                           .chatIdentifier = "chat3",
                                           .style = 43,
                                           .handles = {handles[3], handles[4]}});
        const int64_t odd = db.addChat({.guid = "SMS;-;+14155550199",
                                        .chatIdentifier = "+14155550199",
                                        .serviceName = "SMS",
                                        .handles = {handles[4]}});
        (void)quiet;
        const std::vector<int64_t> talking = {direct, hike, pair, direct, hike};

        std::mt19937 random(1234);
        auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        const int64_t base = referenceNs(2026, 11, 18, 9, 0, 0);
        for (int i = 0; i < 600; ++i) {
            MessageRow m;
            std::string text;
            const int words = 1 + static_cast<int>(pick(5));
            for (int w = 0; w < words; ++w) text += std::string(w ? " " : "") + kWords[pick(13)];
            if (i % 3 == 0) {
                m.bodyText = text;
            } else {
                m.text = text;
            }
            // Sixty seconds, two instants in each: ties within and across chats.
            m.dateNs = base + static_cast<int64_t>(pick(60)) * 1'000'000'000 +
                       static_cast<int64_t>(pick(2)) * 500'000'000;
            if (dates == Dates::mixedUnits && i % 5 == 0) m.rawDate = *m.dateNs / 1'000'000'000;
            m.isFromMe = pick(3) == 0;
            m.handleId = m.isFromMe ? 0 : handles[pick(handles.size())];
            m.chats = {talking[pick(talking.size())]};
            if (i % 17 == 0) m.chats.push_back(hike == m.chats[0] ? pair : hike);
            if (i % 41 == 0) m.chats.clear();
            if (i % 11 == 0) {
                // A tapback on an earlier message, carrying the target's text as the app does.
                m.associatedType = 2000 + static_cast<int64_t>(pick(7)) + (i % 2 ? 0 : 1000);
                m.associatedGuid = "p:0/F1X7URE-" + std::to_string(1 + pick(i + 1));
                m.emoji = "\U0001F44D";
            }
            if (i % 13 == 0) m.itemType = 2;
            if (i % 7 == 0) {
                m.chats = {tapbacks};
                m.associatedType = 2001;
                m.associatedGuid = "p:0/F1X7URE-1";
            }
            if (i % 23 == 0) m.chats = {system}, m.itemType = 3;
            const int64_t id = db.addMessage(m);
            if (i % 19 == 0) {
                db.addAttachment(id, {.filename = "~/Library/Messages/Attachments/IMG_" +
                                                  std::to_string(i) + ".heic",
                                      .mimeType = "image/heic",
                                      .totalBytes = 1000 + i});
            }
        }
        if (dates == Dates::oddDates) {
            db.addMessage({.text = "kiwi without a date", .chats = {odd}});
            db.addMessage({.text = "kiwi at zero", .rawDate = 0, .chats = {odd}});
            db.addMessage(
                {.text = "kiwi in 1999", .dateNs = referenceNs(1999, 6, 1), .chats = {odd}});
            db.addMessage({.text = "kiwi seconds before 2001", .rawDate = -5000, .chats = {odd}});
            db.addMessage({.text = "kiwi alone without a date"});
            db.addMessage(
                {.text = "kiwi newest", .dateNs = base + 3'600'000'000'000, .chats = {odd}});
        }
        db.commit();
        if (dates == Dates::staleJoins) {
            sqlite3_exec(db.handle(),
                         "UPDATE chat_message_join SET message_date = 0 WHERE message_id % 9 = 0;",
                         nullptr, nullptr, nullptr);
        }
    }

    Json run(StatementChoice choice, const std::vector<std::string>& words) {
        std::vector<std::string> line = {"messages"};
        line.insert(line.end(), words.begin(), words.end());
        const Arguments args = Arguments::parse(line);
        PlatformContext context = platform_.context();
        const AppModes modes = {{"messages", AppMode::read}, {"contacts", AppMode::read}};
        const std::string& verb = words.at(0);
        if (verb == "chats") return messagesChats(context, args, modes, choice);
        if (verb == "search") return messagesSearch(context, args, modes, choice);
        return messagesRead(context, args, modes, choice);
    }

    // Both ways, compared whole; gives the reference result.
    Json same(const std::vector<std::string>& words) {
        const Json reference = run(StatementChoice::reference, words);
        const Json fast = run(StatementChoice::fastest, words);
        std::string command;
        for (const auto& word : words) command += " " + word;
        EXPECT_EQ(fast, reference) << "messages" << command;
        return reference;
    }

    Database open() {
        PlatformContext context = platform_.context();
        return openMessagesStore(context);
    }

    static std::vector<std::string> chatRefs() {
        return {"iMessage;-;+14155550100", "iMessage;+;chat1",
                "iMessage;-;chat2",        "iMessage;-;quiet@example.com",
                "iMessage;-;+14155550142", "iMessage;+;chat3",
                "SMS;-;+14155550199"};
    }

    fake::FakePlatform platform_;
    platform::testing::ScopedHome scratch_;  // this process's own, removed after the test
    std::filesystem::path home_;
};

TEST_P(FastStatementsTest, DecidesFromTheStoreWhetherTheFastStatementsFit) {
    const Database db = open();
    EXPECT_EQ(storeFitsFastSearch(db), GetParam().searchFits);
    EXPECT_EQ(storeFitsFastChatList(db), GetParam().searchFits);
    if (storeFitsFastChatList(db)) {
        // The fast list itself tells whether every chat's join dates fit it.
        const Statement list = prepareStmt(db, fastChatListSql());
        ASSERT_TRUE(stepStmt(db, list));
        EXPECT_EQ(colInt64(list, 8), GetParam().chatListFits ? 0 : 1);
    }
    // A chat of nanosecond-dated messages fits wherever the store does, unless some of its join
    // rows lost their dates; the chat of odd dates (empty but in one store) never fits.
    const Dates dates = GetParam().dates;
    EXPECT_EQ(chatFitsFastStatements(db, 1), GetParam().searchFits && dates != Dates::staleJoins);
    EXPECT_EQ(chatFitsFastStatements(db, 7), GetParam().searchFits && dates != Dates::oddDates);
}

TEST_P(FastStatementsTest, ChatListsAgree) {
    const Json all = same({"chats", "--limit", "100"});
    EXPECT_EQ(all["chats"].size(), 7u);
    same({"chats"});
    for (const char* limit : {"1", "2", "5"}) same({"chats", "--limit", limit});
    for (const char* query : {"crew", "maya", "+1415", "nobody"}) same({"chats", "--query", query});
}

TEST_P(FastStatementsTest, SearchesAgree) {
    size_t found = 0;
    for (const char* query : {"kiwi", "e", "nothing-matches"}) {
        found += same({"search", query, "--limit", "100"})["messages"].size();
        same({"search", query});
        same({"search", query, "--limit", "3"});
        same({"search", query, "--from", "2026-11-18T09:00:20", "--to", "2026-11-18T09:00:41"});
        same({"search", query, "--to", "2026-11-18T09:00:30"});
        same({"search", query, "--from", "2026-11-18"});
        same({"search", query, "--to", "2026-11-17"});
        for (const std::string& chat : chatRefs()) {
            same({"search", query, "--chat", chat, "--limit", "100"});
            same({"search", query, "--chat", chat, "--from", "2026-11-18T09:00:30"});
        }
    }
    EXPECT_GT(found, 150u);  // the comparison is over real results
}

TEST_P(FastStatementsTest, EveryPageOfEveryConversationAgrees) {
    for (const std::string& chat : chatRefs()) {
        for (const char* limit : {"13", "200"}) {
            std::vector<std::string> words = {"read", chat, "--limit", limit};
            size_t pages = 0;
            for (Json page = same(words); page["more"] == true; page = same(words)) {
                words = {
                    "read",           chat,
                    "--limit",        limit,
                    "--before-rowid", std::to_string(page["next_before_rowid"].get<int64_t>())};
                ASSERT_LT(++pages, 100u);
            }
        }
        same({"read", chat, "--before", "2026-11-18T09:00:30"});
        same({"read", chat, "--before-rowid", "99999"});
        same({"read", chat, "--before-rowid", "99999", "--before", "2026-11-18T09:00:30"});
        // An anchor in another chat, with a --before within a second of it and far from it.
        same({"read", chat, "--before-rowid", "300", "--limit", "5"});
        same({"read", chat, "--before-rowid", "300", "--before", "2026-11-18T09:00:10"});
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, FastStatementsTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olvex::fixtures
