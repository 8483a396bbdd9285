#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "messages/messages_handlers.h"
#include "messages/testing/messages_test_support.h"

namespace olvex::fixtures {
namespace {

int64_t at(int day, int hour, int minute, int second = 0) {
    return referenceNs(2026, 11, day, hour, minute, second);
}

std::vector<int64_t> rowids(const Json& messages) {
    std::vector<int64_t> ids;
    for (const auto& m : messages) ids.push_back(m["rowid"].get<int64_t>());
    return ids;
}

class MessagesChatsTest : public MessagesStoreTest {};
class MessagesSearchTest : public MessagesStoreTest {};
class MessagesReadTest : public MessagesStoreTest {};
class MessagesSinceTest : public MessagesStoreTest {};

// ---- chats ----

TEST_P(MessagesChatsTest, ListsChatsNewestFirstWithNamesPreviewsAndGroups) {
    platform_.contactStore.contacts = {
        fake::person("1", "Maya", "Chen", {}, {"415-555-0100"}),
        fake::person("2", "Jonas", "Berg", {"Jonas@Example.com"}, {})};
    auto& db = store();
    const int64_t maya = db.addHandle("+14155550100");
    const int64_t jonas = db.addHandle("jonas@example.com");
    const int64_t priya = db.addHandle("+14155550142");
    const int64_t direct = db.addChat(
        {.guid = "iMessage;-;+14155550100", .chatIdentifier = "+14155550100", .handles = {maya}});
    const int64_t hike = db.addChat({.guid = "iMessage;+;chat1",
                                     .chatIdentifier = "chat1",
                                     .displayName = "Weekend hike",
                                     .style = 43,
                                     .handles = {maya, jonas}});
    const int64_t pair = db.addChat({.guid = "iMessage;-;chat2",
                                     .chatIdentifier = "chat2",
                                     .serviceName = std::nullopt,
                                     .handles = {priya, jonas}});
    db.addChat({.guid = "iMessage;-;quiet@example.com", .chatIdentifier = "quiet@example.com"});
    db.addChat({.guid = "", .chatIdentifier = "broken"});
    const int64_t photo = db.addChat(
        {.guid = "iMessage;-;+14155550142", .chatIdentifier = "+14155550142", .handles = {priya}});

    db.addMessage({.text = "see you", .dateNs = at(16, 9, 0), .handleId = maya, .chats = {direct}});
    db.addMessage(
        {.bodyText = "Bring the map", .dateNs = at(18, 9, 0), .handleId = jonas, .chats = {hike}});
    // A newer system item never counts as the last message.
    db.addMessage({.dateNs = at(18, 10, 0), .handleId = jonas, .itemType = 2, .chats = {hike}});
    db.addMessage({.text = std::string(500, 'w'),
                   .dateNs = at(17, 9, 0),
                   .handleId = priya,
                   .chats = {pair}});
    db.addMessage({.text = "\uFFFC",
                   .bodyText = "\uFFFC",
                   .dateNs = at(15, 9, 0),
                   .handleId = priya,
                   .chats = {photo}});

    const Json result = run({"chats"});
    EXPECT_EQ(result["more"], false);
    const Json& chats = result["chats"];
    ASSERT_EQ(chats.size(), 5u);
    EXPECT_EQ(chats[0],
              (Json{{"chat_ref", "iMessage;+;chat1"},
                    {"name", "Weekend hike"},
                    {"is_group", true},
                    {"participants",
                     Json::array({{{"handle", "+14155550100"}, {"name", "Maya Chen"}},
                                  {{"handle", "jonas@example.com"}, {"name", "Jonas Berg"}}})},
                    {"service", "iMessage"},
                    {"last_message_at", "2026-11-18T09:00:00Z"},
                    {"last_message_preview", "Bring the map"}}));
    EXPECT_EQ(chats[1]["chat_ref"], "iMessage;-;chat2");
    EXPECT_EQ(chats[1]["name"], "Jonas Berg, +14155550142");  // handle row-id order
    EXPECT_EQ(chats[1]["is_group"], true);                    // two participants
    EXPECT_FALSE(chats[1].contains("service"));
    EXPECT_EQ(chats[1]["last_message_preview"], std::string(160, 'w'));
    EXPECT_EQ(chats[2]["name"], "Maya Chen");
    EXPECT_EQ(chats[2]["is_group"], false);
    EXPECT_EQ(chats[3]["chat_ref"], "iMessage;-;+14155550142");
    EXPECT_FALSE(chats[3].contains("last_message_preview"));  // attachment only
    EXPECT_EQ(chats[3]["last_message_at"], "2026-11-15T09:00:00Z");
    EXPECT_EQ(chats[4], (Json{{"chat_ref", "iMessage;-;quiet@example.com"},
                              {"name", "quiet@example.com"},
                              {"is_group", false},
                              {"participants", Json::array()},
                              {"service", "iMessage"}}));

    // Contacts switched off: handles stand in for names.
    const Json off =
        run({"chats"}, AppModes{{"contacts", AppMode::off}, {"messages", AppMode::read}});
    EXPECT_EQ(off["chats"][2]["name"], "+14155550100");
    EXPECT_FALSE(off["chats"][0]["participants"][0].contains("name"));
}

TEST_P(MessagesChatsTest, LimitAndMore) {
    auto& db = store();
    for (int i = 0; i < 3; ++i) {
        const int64_t chat =
            db.addChat({.guid = "iMessage;-;p" + std::to_string(i) + "@example.com"});
        db.addMessage({.text = "hi", .dateNs = at(18, 9, i), .chats = {chat}});
    }
    const Json three = run({"chats", "--limit", "3"});
    EXPECT_EQ(three["chats"].size(), 3u);
    EXPECT_EQ(three["more"], false);
    const Json two = run({"chats", "--limit", "2"});
    EXPECT_EQ(two["chats"].size(), 2u);
    EXPECT_EQ(two["more"], true);
    EXPECT_EQ(two["chats"][0]["chat_ref"], "iMessage;-;p2@example.com");
    EXPECT_EQ(run({"chats"})["chats"].size(), 3u);
}

TEST_P(MessagesChatsTest, QueryMatchesNamesHandlesAndContactsIgnoringCaseAndAccents) {
    platform_.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"+1 415 555 0100"})};
    auto& db = store();
    const int64_t maya = db.addHandle("+14155550100");
    db.addChat({.guid = "iMessage;-;+14155550100", .handles = {maya}});
    db.addChat({.guid = "iMessage;+;chat9", .displayName = "Zo\u00EB's birthday", .style = 43});
    db.addChat({.guid = "SMS;-;pharmacy", .chatIdentifier = "pharmacy"});

    auto refs = [&](const std::string& query, std::optional<AppModes> modes = std::nullopt) {
        const Json result = run({"chats", "--query", query}, modes);
        std::vector<std::string> found;
        for (const auto& chat : result["chats"]) found.push_back(chat["chat_ref"]);
        return found;
    };
    EXPECT_EQ(refs("maya"), std::vector<std::string>{"iMessage;-;+14155550100"});
    EXPECT_TRUE(
        refs("maya", AppModes{{"contacts", AppMode::off}, {"messages", AppMode::read}}).empty());
    EXPECT_EQ(refs("ZOE"), std::vector<std::string>{"iMessage;+;chat9"});
    EXPECT_EQ(refs("5550100"), std::vector<std::string>{"iMessage;-;+14155550100"});
    EXPECT_EQ(refs("SMS;-;"), std::vector<std::string>{"SMS;-;pharmacy"});
    EXPECT_TRUE(refs("nobody").empty());
    EXPECT_EQ(refs("").size(), 3u);
}

TEST_P(MessagesChatsTest, StoreProblemsAndEmptyStore) {
    const Failure missing = failure({"chats"});
    EXPECT_EQ(missing.code, "not_found");
    EXPECT_EQ(missing.message,
              "Apple Messages database was not found on this Mac. Open Apple Messages once first.");
    store();
    EXPECT_EQ(run({"chats"}), (Json{{"chats", Json::array()}, {"more", false}}));
    platform_.privacy.openErrors[home_.string() + "/Library/Messages"] = EPERM;
    const Failure denied = failure({"chats"});
    EXPECT_EQ(denied.code, "full_disk_access_required");
    EXPECT_NE(denied.message.find("Apple Messages"), std::string::npos);
}

// ---- search ----

TEST_P(MessagesSearchTest, FindsDecodedTextNewestFirstAndSkipsReactionsAndSystemItems) {
    platform_.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"4155550100"})};
    auto& db = store();
    const int64_t maya = db.addHandle("+14155550100");
    const int64_t jonas = db.addHandle("jonas@example.com");
    const int64_t direct = db.addChat(
        {.guid = "iMessage;-;+14155550100", .chatIdentifier = "+14155550100", .handles = {maya}});
    const int64_t pair = db.addChat(
        {.guid = "iMessage;-;chat7", .chatIdentifier = "chat7", .handles = {maya, jonas}});
    const int64_t body = db.addMessage({.guid = "G-BODY",
                                        .bodyText = "Dinner at the CAF\u00C9?",
                                        .dateNs = at(17, 9, 0),
                                        .handleId = maya,
                                        .chats = {direct}});
    const int64_t mine = db.addMessage({.guid = "G-MINE",
                                        .text = "cafe sounds good",
                                        .dateNs = at(17, 10, 0),
                                        .isFromMe = true,
                                        .chats = {direct}});
    db.addMessage({.text = "Loved \u201ccafe sounds good\u201d",
                   .dateNs = at(17, 11, 0),
                   .handleId = maya,
                   .associatedType = 2000,
                   .associatedGuid = "p:0/G-MINE",
                   .chats = {direct}});
    db.addMessage({.text = "cafe renamed the chat",
                   .dateNs = at(17, 12, 0),
                   .itemType = 2,
                   .chats = {direct}});
    const int64_t both = db.addMessage({.guid = "G-BOTH",
                                        .text = "Caf\u00E9 link",
                                        .dateNs = at(18, 8, 0),
                                        .handleId = jonas,
                                        .chats = {direct, pair}});
    const int64_t lonely = db.addMessage({.text = "cafe without chat", .dateNs = at(16, 8, 0)});
    db.addAttachment(lonely, {.transferName = "a.jpg"});

    const Json result = run({"search", "cafe"});
    EXPECT_EQ(result["query"], "cafe");
    EXPECT_EQ(result["more"], false);
    const Json& found = result["messages"];
    EXPECT_EQ(rowids(found), (std::vector<int64_t>{both, both, mine, body, lonely}));
    EXPECT_EQ(found[2], (Json{{"rowid", mine},
                              {"guid", "G-MINE"},
                              {"sender", "me"},
                              {"is_from_me", true},
                              {"text", "cafe sounds good"},
                              {"attachments_count", 0},
                              {"is_group", false},
                              {"chat_ref", "iMessage;-;+14155550100"},
                              {"chat_name", "Maya Chen"},
                              {"timestamp", "2026-11-17T10:00:00Z"}}));
    EXPECT_EQ(found[3]["sender"], "+14155550100");
    EXPECT_EQ(found[3]["sender_name"], "Maya Chen");
    EXPECT_EQ(found[3]["text"], "Dinner at the CAF\u00C9?");
    // One record per chat of a message joined to two chats.
    std::set<std::string> chatsOfBoth = {found[0]["chat_ref"], found[1]["chat_ref"]};
    EXPECT_EQ(chatsOfBoth, (std::set<std::string>{"iMessage;-;+14155550100", "iMessage;-;chat7"}));
    for (int i : {0, 1}) {
        if (found[i]["chat_ref"] == "iMessage;-;chat7") {
            EXPECT_EQ(found[i]["chat_name"], "Maya Chen, jonas@example.com");
        }
    }
    EXPECT_EQ(found[4], (Json{{"rowid", lonely},
                              {"guid", found[4]["guid"]},
                              {"sender", ""},
                              {"is_from_me", false},
                              {"text", "cafe without chat"},
                              {"attachments_count", 1},
                              {"is_group", false},
                              {"timestamp", "2026-11-16T08:00:00Z"}}));
}

TEST_P(MessagesSearchTest, LimitChatFilterAndUnknownChat) {
    auto& db = store();
    const int64_t a = db.addChat({.guid = "iMessage;-;a@example.com"});
    const int64_t b = db.addChat({.guid = "iMessage;+;chat2", .style = 43});
    for (int i = 0; i < 3; ++i)
        db.addMessage({.text = "ping", .dateNs = at(18, 9, i), .chats = {a}});
    db.addMessage({.text = "ping", .dateNs = at(18, 8, 0), .chats = {b}});

    const Json exact = run({"search", "ping", "--limit", "4"});
    EXPECT_EQ(exact["messages"].size(), 4u);
    EXPECT_EQ(exact["more"], false);
    const Json cut = run({"search", "ping", "--limit", "3"});
    EXPECT_EQ(cut["messages"].size(), 3u);
    EXPECT_EQ(cut["more"], true);
    const Json inB = run({"search", "ping", "--chat", "iMessage;+;chat2"});
    ASSERT_EQ(inB["messages"].size(), 1u);
    EXPECT_EQ(inB["messages"][0]["is_group"], true);
    EXPECT_EQ(run({"search", "ping", "--chat", ""})["messages"].size(), 4u);
    const Failure unknown = failure({"search", "ping", "--chat", "iMessage;-;nobody"});
    EXPECT_EQ(unknown.code, "not_found");
    EXPECT_EQ(unknown.message,
              "No chat has this id. Search again with `olvex-apple messages chats` and use the "
              "chat_ref it returns.");
    // A reference that looks like SQL is only ever a bound value.
    EXPECT_EQ(failure({"search", "ping", "--chat", "x' OR '1'='1"}).code, "not_found");
}

TEST_P(MessagesSearchTest, TimeWindowDayEndsAndTimes) {
    auto& db = store();
    const int64_t chat = db.addChat({.guid = "iMessage;-;a@example.com"});
    const int64_t before =
        db.addMessage({.text = "tick", .dateNs = at(17, 23, 59, 59), .chats = {chat}});
    const int64_t start = db.addMessage({.text = "tick", .dateNs = at(18, 0, 0), .chats = {chat}});
    const int64_t morning =
        db.addMessage({.text = "tick", .dateNs = at(18, 9, 29, 59), .chats = {chat}});
    const int64_t half = db.addMessage({.text = "tick", .dateNs = at(18, 9, 30), .chats = {chat}});
    const int64_t late =
        db.addMessage({.text = "tick", .dateNs = at(18, 23, 59, 59), .chats = {chat}});
    const int64_t next = db.addMessage({.text = "tick", .dateNs = at(19, 0, 0), .chats = {chat}});

    auto found = [&](std::vector<std::string> extra) {
        std::vector<std::string> words = {"search", "tick"};
        words.insert(words.end(), extra.begin(), extra.end());
        return rowids(run(words)["messages"]);
    };
    EXPECT_EQ(found({"--to", "2026-11-18"}),
              (std::vector<int64_t>{late, half, morning, start, before}));
    EXPECT_EQ(found({"--from", "2026-11-18", "--to", "2026-11-18"}),
              (std::vector<int64_t>{late, half, morning, start}));
    EXPECT_EQ(found({"--from", "2026-11-18T09:30", "--to", "2026-11-19"}),
              (std::vector<int64_t>{next, late, half}));
    EXPECT_EQ(found({"--to", "2026-11-18T09:30"}), (std::vector<int64_t>{morning, start, before}));
    EXPECT_EQ(found({"--to", "2026-11-18T09:30:00+01:00"}), (std::vector<int64_t>{start, before}));
    EXPECT_EQ(failure({"search", "tick", "--from", "tomorrow"}).message,
              "--from \"tomorrow\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
              "2026-11-18T09:30:00+01:00.");
}

TEST_P(MessagesSearchTest, DayEndFollowsTheLocalCalendar) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    // 2026-03-29 has 23 hours in Berlin; the day still ends at the next local midnight.
    const Moment shortDay = parseMoment("2026-03-29", "to");
    EXPECT_EQ(searchEndNanoseconds(shortDay) - shortDay.referenceNanoseconds,
              23LL * 3600 * 1'000'000'000);
    const Moment exact = parseMoment("2026-03-29T10:00:00.5Z", "to");
    EXPECT_EQ(searchEndNanoseconds(exact), exact.referenceNanoseconds);
}

TEST_P(MessagesSearchTest, ScanBudgetStopsAfterTheNewestFiftyThousandRows) {
    auto& db = store();
    db.begin();
    const int64_t chat = db.addChat({.guid = "iMessage;-;a@example.com"});
    db.addMessage({.text = "needle far back", .dateNs = at(1, 0, 0), .chats = {chat}});
    for (int i = 0; i < 50'000; ++i) {
        db.addMessage(
            {.text = "hay", .dateNs = at(2, 0, 0) + int64_t{i} * 1'000'000'000, .chats = {chat}});
    }
    db.addMessage({.text = "needle near", .dateNs = at(20, 0, 0), .chats = {chat}});
    db.commit();
    const Json result = run({"search", "needle"});
    ASSERT_EQ(result["messages"].size(), 1u);
    EXPECT_EQ(result["messages"][0]["text"], "needle near");
    EXPECT_EQ(result["more"], false);
}

// ---- read ----

TEST_P(MessagesReadTest, PageOldestFirstWithSendersAttachmentsAndReactions) {
    platform_.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"4155550100"})};
    auto& db = store();
    const int64_t maya = db.addHandle("+14155550100");
    const int64_t chat = db.addChat(
        {.guid = "iMessage;-;+14155550100", .chatIdentifier = "+14155550100", .handles = {maya}});
    const int64_t first = db.addMessage(
        {.guid = "G1", .text = "hello", .dateNs = at(18, 9, 0), .handleId = maya, .chats = {chat}});
    const int64_t photo = db.addMessage({.guid = "G2",
                                         .text = "\uFFFC",
                                         .dateNs = at(18, 9, 1),
                                         .isFromMe = true,
                                         .chats = {chat}});
    db.addAttachment(photo, {.filename = "~/Library/Messages/Attachments/ab/IMG_0001.heic",
                             .mimeType = "image/heic",
                             .totalBytes = 2048});
    db.addAttachment(photo, {.transferName = "notes.pdf", .filename = "/x/y/ignored.pdf"});
    const int64_t reaction = db.addMessage({.guid = "G3",
                                            .text = "Reacted \U0001F389",
                                            .dateNs = at(18, 9, 2),
                                            .handleId = maya,
                                            .associatedType = 2006,
                                            .associatedGuid = "p:0/G1",
                                            .emoji = "\U0001F389",
                                            .chats = {chat}});
    db.addMessage({.dateNs = at(18, 9, 3), .itemType = 1, .chats = {chat}});

    const Json page = run({"read", "iMessage;-;+14155550100"});
    EXPECT_EQ(page["chat_ref"], "iMessage;-;+14155550100");
    EXPECT_EQ(page["name"], "Maya Chen");
    EXPECT_EQ(page["is_group"], false);
    EXPECT_EQ(page["more"], false);
    EXPECT_FALSE(page.contains("next_before_rowid"));
    const Json& messages = page["messages"];
    EXPECT_EQ(rowids(messages), (std::vector<int64_t>{first, photo, reaction}));
    EXPECT_EQ(messages[0], (Json{{"rowid", first},
                                 {"guid", "G1"},
                                 {"sender", "+14155550100"},
                                 {"sender_name", "Maya Chen"},
                                 {"is_from_me", false},
                                 {"text", "hello"},
                                 {"attachments_count", 0},
                                 {"timestamp", "2026-11-18T09:00:00Z"}}));
    EXPECT_EQ(messages[1]["sender"], "me");
    EXPECT_FALSE(messages[1].contains("sender_name"));
    EXPECT_EQ(messages[1]["text"], "");
    EXPECT_EQ(messages[1]["attachments_count"], 2);
    EXPECT_EQ(
        messages[1]["attachments"],
        Json::array(
            {{{"filename", "IMG_0001.heic"}, {"mime_type", "image/heic"}, {"total_bytes", 2048}},
             {{"filename", "notes.pdf"}}}));
    Json expectedReaction = {{"type", "emoji"}, {"removed", false}, {"target_guid", "p:0/G1"}};
    if (current()) expectedReaction["emoji"] = "\U0001F389";  // old stores have no emoji column
    EXPECT_EQ(messages[2]["reaction"], expectedReaction);
}

TEST_P(MessagesReadTest, FiftyOneMessagesPageInTwoCalls) {
    auto& db = store();
    const int64_t chat = db.addChat({.guid = "iMessage;+;chat51", .style = 43});
    std::vector<int64_t> ids;
    for (int i = 0; i < 51; ++i) {
        ids.push_back(db.addMessage({.text = std::string("m").append(std::to_string(i)),
                                     .dateNs = at(18, 9, i),
                                     .chats = {chat}}));
    }
    const Json first = run({"read", "iMessage;+;chat51"});
    EXPECT_EQ(first["is_group"], true);
    EXPECT_EQ(first["more"], true);
    EXPECT_EQ(rowids(first["messages"]), std::vector<int64_t>(ids.begin() + 1, ids.end()));
    EXPECT_EQ(first["next_before_rowid"], ids[1]);
    const Json second = run({"read", "iMessage;+;chat51", "--before-rowid",
                             std::to_string(first["next_before_rowid"].get<int64_t>())});
    EXPECT_EQ(rowids(second["messages"]), std::vector<int64_t>{ids[0]});
    EXPECT_EQ(second["more"], false);
}

TEST_P(MessagesReadTest, BeforeTimesAndMissingAnchors) {
    auto& db = store();
    const int64_t chat = db.addChat({.guid = "iMessage;-;a@example.com"});
    const int64_t a = db.addMessage({.text = "a", .dateNs = at(17, 12, 0), .chats = {chat}});
    const int64_t b = db.addMessage({.text = "b", .dateNs = at(18, 0, 0), .chats = {chat}});
    const int64_t c = db.addMessage({.text = "c", .dateNs = at(18, 9, 0), .chats = {chat}});
    const int64_t gone = db.addMessage({.text = "x", .dateNs = at(18, 10, 0)});
    sqlite3* raw = db.handle();
    ASSERT_EQ(
        sqlite3_exec(raw, ("DELETE FROM message WHERE ROWID = " + std::to_string(gone)).c_str(),
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    const int64_t d = db.addMessage({.text = "d", .dateNs = at(18, 11, 0), .chats = {chat}});
    (void)d;

    auto page = [&](std::vector<std::string> extra) {
        std::vector<std::string> words = {"read", "iMessage;-;a@example.com"};
        words.insert(words.end(), extra.begin(), extra.end());
        return rowids(run(words)["messages"]);
    };
    EXPECT_EQ(page({"--before", "2026-11-18"}), std::vector<int64_t>{a});
    EXPECT_EQ(page({"--before-rowid", std::to_string(c)}), (std::vector<int64_t>{a, b}));
    // The anchor row no longer exists: row ids alone, or the time and the row id.
    EXPECT_EQ(page({"--before-rowid", std::to_string(gone)}), (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(page({"--before-rowid", std::to_string(gone), "--before", "2026-11-18T00:00:00Z"}),
              (std::vector<int64_t>{a, b}));
    // A --before more than a second before the anchor cuts further; within a second it does not.
    EXPECT_EQ(page({"--before-rowid", std::to_string(c), "--before", "2026-11-18"}),
              std::vector<int64_t>{a});
    EXPECT_EQ(page({"--before-rowid", std::to_string(c), "--before", "2026-11-18T09:00:00.5Z"}),
              (std::vector<int64_t>{a, b}));
    for (const char* bad : {"0", "-3", "x", "1.5"}) {
        const Failure f = failure({"read", "iMessage;-;a@example.com", "--before-rowid", bad});
        EXPECT_EQ(f.message, "--before-rowid must be a positive integer.") << bad;
    }
    const Failure unknown = failure({"read", "iMessage;-;nobody"});
    EXPECT_EQ(unknown.code, "not_found");
    EXPECT_EQ(failure({"read"}).message, "Give one chat id after the command, in quotes.");
}

// ---- since ----

TEST_P(MessagesSinceTest, HeadAndCursor) {
    store();
    EXPECT_EQ(run({"since", "--head"}),
              (Json{{"head_rowid", 0}, {"messages", Json::array()}, {"more", false}}));
    auto& db = store();
    const int64_t chat = db.addChat({.guid = "iMessage;-;a@example.com"});
    int64_t last = 0;
    for (int i = 0; i < 3; ++i)
        last = db.addMessage({.text = "x", .dateNs = at(18, 9, i), .chats = {chat}});
    EXPECT_EQ(run({"since", "--head", "--include-self"})["head_rowid"], last);
    EXPECT_EQ(run({"since", "--head", "--limit", "0"})["head_rowid"], last);  // limit not read
    EXPECT_EQ(run({"since", "--rowid", std::to_string(last)}),
              (Json{{"head_rowid", last}, {"messages", Json::array()}, {"more", false}}));
    EXPECT_EQ(failure({"since"}).message, "Give either --head or --rowid N.");
    EXPECT_EQ(failure({"since", "--head", "--rowid", "3"}).message,
              "Use either --head or --rowid, not both.");
    EXPECT_EQ(failure({"since", "--rowid", "-1"}).message,
              "--rowid must be a non-negative integer.");
}

TEST_P(MessagesSinceTest, RowIdCheckComesAfterOpeningTheStore) {
    EXPECT_EQ(failure({"since", "--rowid", "-1"}).code, "not_found");
}

TEST_P(MessagesSinceTest, NewMessagesFromOthersUnlessIncludeSelf) {
    platform_.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"+14155550100"})};
    auto& db = store();
    const int64_t maya = db.addHandle("+14155550100");
    const int64_t direct = db.addChat(
        {.guid = "iMessage;-;+14155550100", .chatIdentifier = "+14155550100", .handles = {maya}});
    const int64_t group = db.addChat(
        {.guid = "iMessage;+;chat5", .displayName = "Team", .style = 43, .handles = {maya}});
    const int64_t old =
        db.addMessage({.text = "old", .dateNs = at(17, 9, 0), .handleId = maya, .chats = {direct}});
    const int64_t one = db.addMessage(
        {.guid = "N1", .text = "one", .dateNs = at(18, 9, 0), .handleId = maya, .chats = {direct}});
    const int64_t mine = db.addMessage(
        {.text = "mine", .dateNs = at(18, 9, 1), .isFromMe = true, .chats = {direct}});
    const int64_t twice = db.addMessage(
        {.text = "twice", .dateNs = at(18, 9, 2), .handleId = maya, .chats = {group, direct}});
    const int64_t noChat =
        db.addMessage({.text = "lost", .dateNs = at(18, 9, 3), .handleId = maya});
    const int64_t undated = db.addMessage({.text = "undated", .handleId = maya, .chats = {direct}});
    const int64_t like = db.addMessage({.text = "Liked \u201cone\u201d",
                                        .dateNs = at(18, 9, 4),
                                        .handleId = maya,
                                        .associatedType = 2001,
                                        .associatedGuid = "p:0/N1",
                                        .chats = {direct}});
    db.addMessage({.text = "system",
                   .dateNs = at(18, 9, 5),
                   .handleId = maya,
                   .itemType = 3,
                   .chats = {direct}});
    (void)noChat;
    (void)undated;

    const Json result = run({"since", "--rowid", std::to_string(old)});
    EXPECT_EQ(result["more"], false);
    EXPECT_EQ(result["head_rowid"], like);  // the system item is never returned by the statement
    const Json& messages = result["messages"];
    EXPECT_EQ(rowids(messages), (std::vector<int64_t>{one, twice, like}));
    EXPECT_EQ(messages[0], (Json{{"rowid", one},
                                 {"guid", "N1"},
                                 {"chat_ref", "iMessage;-;+14155550100"},
                                 {"chat_name", "Maya Chen"},
                                 {"is_group", false},
                                 {"sender", "+14155550100"},
                                 {"sender_name", "Maya Chen"},
                                 {"is_from_me", false},
                                 {"text", "one"},
                                 {"timestamp", "2026-11-18T09:00:00Z"},
                                 {"attachments_count", 0},
                                 {"is_reaction", false},
                                 {"kind", "message"}}));
    EXPECT_EQ(messages[1]["chat_ref"], "iMessage;+;chat5");  // the first chat row
    EXPECT_EQ(messages[1]["chat_name"], "Team");
    EXPECT_EQ(messages[1]["is_group"], true);
    EXPECT_EQ(messages[2]["kind"], "reaction");
    EXPECT_EQ(messages[2]["is_reaction"], true);
    EXPECT_EQ(messages[2]["reaction"],
              (Json{{"type", "liked"}, {"removed", false}, {"target_guid", "p:0/N1"}}));

    const Json withSelf = run({"since", "--rowid", std::to_string(old), "--include-self"});
    EXPECT_EQ(rowids(withSelf["messages"]), (std::vector<int64_t>{one, mine, twice, like}));
    EXPECT_EQ(withSelf["messages"][1]["sender"], "me");
    EXPECT_FALSE(withSelf["messages"][1].contains("sender_name"));
}

TEST_P(MessagesSinceTest, LimitAndScanCapMoveTheCursor) {
    auto& db = store();
    db.begin();
    const int64_t chat = db.addChat({.guid = "iMessage;-;a@example.com"});
    std::vector<int64_t> ids;
    for (int i = 0; i < 60; ++i) {
        ids.push_back(db.addMessage({.text = "n", .dateNs = at(18, 9, 0, i), .chats = {chat}}));
    }
    std::vector<int64_t> silent;
    for (int i = 0; i < 1500; ++i)
        silent.push_back(db.addMessage({.text = "no chat", .dateNs = at(18, 10, 0)}));
    db.commit();

    const Json first = run({"since", "--rowid", "0"});
    EXPECT_EQ(first["messages"].size(), 50u);
    EXPECT_EQ(first["more"], true);
    EXPECT_EQ(first["head_rowid"], ids[49]);
    const Json second = run({"since", "--rowid", std::to_string(ids[49])});
    EXPECT_EQ(rowids(second["messages"]), std::vector<int64_t>(ids.begin() + 50, ids.end()));
    // 10 records, then rows without a chat until 1000 rows were examined.
    EXPECT_EQ(second["more"], true);
    EXPECT_EQ(second["head_rowid"], silent[989]);
    const Json third = run({"since", "--rowid", std::to_string(silent[989])});
    EXPECT_TRUE(third["messages"].empty());
    EXPECT_EQ(third["more"], false);
    EXPECT_EQ(third["head_rowid"], silent.back());
    // A larger limit raises the cap to 20 x L.
    const Json wide = run({"since", "--rowid", std::to_string(ids.back()), "--limit", "60"});
    EXPECT_EQ(wide["more"], true);
    EXPECT_EQ(wide["head_rowid"], silent[1199]);
}

INSTANTIATE_TEST_SUITE_P(Generations, MessagesChatsTest,
                         ::testing::Values(ChatDbGeneration::secondsDates,
                                           ChatDbGeneration::current),
                         generationName);
INSTANTIATE_TEST_SUITE_P(Generations, MessagesSearchTest,
                         ::testing::Values(ChatDbGeneration::secondsDates,
                                           ChatDbGeneration::current),
                         generationName);
INSTANTIATE_TEST_SUITE_P(Generations, MessagesReadTest,
                         ::testing::Values(ChatDbGeneration::secondsDates,
                                           ChatDbGeneration::current),
                         generationName);
INSTANTIATE_TEST_SUITE_P(Generations, MessagesSinceTest,
                         ::testing::Values(ChatDbGeneration::secondsDates,
                                           ChatDbGeneration::current),
                         generationName);

}  // namespace
}  // namespace olvex::fixtures
