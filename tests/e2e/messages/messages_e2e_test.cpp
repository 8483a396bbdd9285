// olvex-apple messages as the host runs it, on chat.db stores written in the Messages layout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "messages/testing/chat_db_builder.h"
#include "messages/testing/demo_messages.h"

namespace olvex::e2e {
namespace {

using nlohmann::json;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The time is compared along with the bytes, so rewriting a file with the same content also counts
// as a change.
struct FileState {
    std::string bytes;
    int64_t mtimeNs;
    bool operator==(const FileState&) const = default;
};

// A file that does not exist gives empty bytes and time 0, so a test that relies on the comparison
// has to know that the file is there. Seconds and nanoseconds are joined into one number: 2 s and
// 5 ns become 2000000005.
FileState stateOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return {fileBytes(path), info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

// Passing a home that is not empty keeps run() from making and wiping its own, so a store written
// by the test survives from one run to the next.
RunOptions in(const std::string& home, const std::string& tz = "UTC") {
    RunOptions options;
    options.home = home;
    options.tz = tz;
    return options;
}

class MessagesEndToEnd : public ::testing::Test {
  protected:
    // Each test starts with an empty home, which means there is no store until the test writes
    // one. Several tests below rely on that.
    void SetUp() override {
        home = scratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string home;
};

TEST_F(MessagesEndToEnd, EveryReadingVerbOnTheDemonstrationStore) {
    fixtures::writeDemoMessages(home);
    const std::string db = home + "/Library/Messages/chat.db";
    // Taken after the store is written and before the first command, so that the comparison at the
    // end covers all the runs in between.
    const FileState before = stateOf(db);

    Outcome chats = run({"messages", "chats"}, in(home));
    ASSERT_EQ(chats.status, 0) << chats.err;
    EXPECT_EQ(chats.err, "");
    const json list = chats.outJson();
    // The sizes are asserted before elements are read, since indexing a const json array past its
    // end is undefined.
    ASSERT_EQ(list["chats"].size(), 3u);
    EXPECT_EQ(list["chats"][0]["chat_ref"], "SMS;-;+14155550199");
    EXPECT_EQ(list["chats"][1]["name"], "Weekend hike");
    EXPECT_EQ(list["chats"][1]["last_message_preview"], "See you all at 8. Caf\u00E9 afterwards?");
    EXPECT_EQ(list["more"], false);
    // Keys sorted, slashes unescaped, one line.
    EXPECT_EQ(
        chats.out.rfind("{\"chats\":[{\"chat_ref\":\"SMS;-;+14155550199\",\"is_group\":false,", 0),
        0u)
        << chats.out;

    // The chat has five messages to show. A limit of 3 gives the newest three with the oldest of
    // them first, so the rowid of element 0 is the bound for the next page, and the remaining two
    // come back with that bound.
    Outcome read = run({"messages", "read", "iMessage;+;chat584021963", "--limit", "3"},
                       in(home, "Europe/Berlin"));
    ASSERT_EQ(read.status, 0) << read.err;
    const json page = read.outJson();
    EXPECT_EQ(page["more"], true);
    ASSERT_EQ(page["messages"].size(), 3u);
    EXPECT_EQ(page["messages"][0]["attachments"][0]["filename"], "trail-map.jpeg");
    EXPECT_EQ(page["messages"][1]["reaction"]["emoji"], "\u26F0\uFE0F");
    // 07:55 UTC is 08:55 in Berlin, which is one hour ahead in November.
    EXPECT_EQ(page["messages"][2]["timestamp"], "2026-11-18T08:55:00+01:00");
    EXPECT_EQ(page["next_before_rowid"], page["messages"][0]["rowid"]);
    Outcome older = run({"messages", "read", "iMessage;+;chat584021963", "--before-rowid",
                         std::to_string(page["next_before_rowid"].get<int64_t>())},
                        in(home));
    ASSERT_EQ(older.status, 0) << older.err;
    EXPECT_EQ(older.outJson()["messages"].size(), 2u);  // the system item is not a message
    EXPECT_EQ(older.outJson()["more"], false);

    Outcome search = run({"messages", "search", "TRAINS"}, in(home));
    ASSERT_EQ(search.status, 0) << search.err;
    const json found = search.outJson();
    ASSERT_EQ(found["messages"].size(), 1u);  // kept only in the attributed body
    EXPECT_EQ(found["messages"][0]["chat_ref"], "iMessage;-;+14155550100");

    Outcome head = run({"messages", "since", "--head"}, in(home));
    ASSERT_EQ(head.status, 0) << head.err;
    EXPECT_EQ(head.outJson()["head_rowid"], 12);
    // Rows 10, 11 and 12 lie after rowid 9. Two are left out, yet head_rowid still reports 12, so
    // a caller that resumes from it does not scan them again.
    Outcome since = run({"messages", "since", "--rowid", "9"}, in(home));
    ASSERT_EQ(since.status, 0) << since.err;
    const json fresh = since.outJson();
    ASSERT_EQ(fresh["messages"].size(), 1u);  // 10 and 11 are the user's own
    EXPECT_EQ(fresh["messages"][0]["text"], "Your prescription is ready for pickup.");
    EXPECT_EQ(fresh["head_rowid"], 12);

    EXPECT_TRUE(stateOf(db) == before) << "a reading command changed the store";
    // SQLite keeps its log, shared memory and rollback journal in files with these suffixes beside
    // the database. None may be left behind by a read.
    for (const char* extra : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(db + extra)) << extra;
    }
}

TEST_F(MessagesEndToEnd, TimesFollowEveryFormOfTZ) {
    fixtures::writeDemoMessages(home);
    const std::vector<std::string> read{"messages", "read", "iMessage;+;chat584021963", "--limit",
                                        "3"};
    Outcome berlin = run(read, in(home, "Europe/Berlin"));
    ASSERT_EQ(berlin.status, 0) << berlin.err;
    // The first form is the zone name with the leading colon that POSIX permits. The second spells
    // out the rule itself: POSIX counts offsets west of Greenwich as positive, so CET-1 is one
    // hour ahead of UTC, with summer time from the last Sunday in March to the last in October.
    // Whole outputs are compared, so each timestamp has to agree.
    for (const char* sameZone : {":Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        EXPECT_EQ(run(read, in(home, sameZone)).out, berlin.out) << sameZone;
    }
    // The same sign rule makes IST-5:30 an offset of +05:30, and 07:55 UTC becomes 13:25.
    const json india = run(read, in(home, "IST-5:30")).outJson();
    EXPECT_EQ(india["messages"][2]["timestamp"], "2026-11-18T13:25:00+05:30");
}

TEST_F(MessagesEndToEnd, ReadsAStoreInWriteAheadLogModeWhileTheAppHoldsItOpen) {
    const std::string db = fixtures::chatDbPathIn(home);
    // The builder has to stay in scope until the last comparison. When the last connection to a
    // database closes, SQLite normally copies the log into the main file and deletes it, which
    // would remove the case under test.
    fixtures::ChatDbBuilder app(db, fixtures::ChatDbGeneration::current);
    const int64_t chat = app.addChat({.guid = "iMessage;-;a@example.com"});
    app.useWriteAheadLog();
    // Committed but not yet checkpointed: it lives only in chat.db-wal.
    app.addMessage({.text = "only in the log",
                    .dateNs = fixtures::referenceNs(2026, 11, 18, 9, 0),
                    .chats = {chat}});
    ASSERT_TRUE(std::filesystem::exists(db + "-wal"));
    // Main file and log are both recorded, so a checkpoint caused by a reader would show in the
    // comparison. The -shm file is left out, as SQLite readers may update it in this mode.
    const FileState store = stateOf(db);
    const FileState log = stateOf(db + "-wal");

    Outcome read = run({"messages", "read", "iMessage;-;a@example.com"}, in(home));
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.outJson()["messages"][0]["text"], "only in the log");
    Outcome search = run({"messages", "search", "log"}, in(home));
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.outJson()["messages"].size(), 1u);
    EXPECT_TRUE(stateOf(db) == store);
    EXPECT_TRUE(stateOf(db + "-wal") == log);
}

// The home holds no store here, so only the first case reports not_found. The others get a usage
// or disabled error instead, which shows that arguments and modes are checked before the store is
// looked for. The last case also shows that the read mode does not permit sending.
TEST_F(MessagesEndToEnd, ChecksAndStoreFailuresEndAsOneErrorDocument) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    } cases[] = {
        {{"messages", "chats"},
         R"({"error":"not_found","message":"Apple Messages database was not found on this Mac. Open Apple Messages once first."})"},
        {{"messages", "read", "x", "--before-rowid", "0"},
         R"({"error":"usage","message":"--before-rowid must be a positive integer."})"},
        {{"messages", "since"},
         R"({"error":"usage","message":"Give either --head or --rowid N."})"},
        {{"messages", "chats", "--modes", "messages=off"},
         R"({"error":"disabled","message":"Apple Messages is set to off in Settings > Connections."})"},
        {{"messages", "send", "--to", "+14155550100", "--body", "hi", "--modes", "messages=read"},
         R"({"error":"disabled","message":"Apple Messages is set to read in Settings > Connections."})"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.words, in(home));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        // The text is compared exactly, so key order, spacing and the single line feed are part of
        // what is tested, and standard output has to stay empty.
        EXPECT_EQ(o.err, c.line + "\n");
    }
}

TEST_F(MessagesEndToEnd, WithoutFullDiskAccessTheStoreIsNotOpened) {
    // With a store in place, not_found is ruled out as the reason for the failure.
    fixtures::writeDemoMessages(home);
    const std::string tcc = home + "/Library/Application Support/com.apple.TCC";
    std::filesystem::create_directories(tcc);
    std::ofstream(tcc + "/decisions.json") << R"({"full_disk_access": false})";
    for (const char* verb : {"chats", "since"}) {
        std::vector<std::string> words = {"messages", verb};
        // Without --head or --rowid the command would end in a usage error and never show the
        // access error.
        if (std::string(verb) == "since") words.push_back("--head");
        Outcome o = run(words, in(home));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(
            o.err,
            R"({"error":"full_disk_access_required","message":"Full Disk Access is required to read Apple Messages. Turn it on in System Settings > Privacy & Security > Full Disk Access > Olvex."})"
            "\n");
    }
}

// No store is written, and the error is still unavailable and not not_found, so sending does not
// depend on chat.db being there.
TEST_F(MessagesEndToEnd, SendingWithoutAnAppleScriptHostReportsMessagesUnreachable) {
    Outcome o = run({"messages", "send", "--to", "+14155550100", "--body", "hi"}, in(home));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(
        o.err,
        R"({"error":"unavailable","message":"Messages is not running or could not be reached."})"
        "\n");
}

TEST_F(MessagesEndToEnd, OldStoresWithDatesInSeconds) {
    {
        fixtures::ChatDbBuilder db(fixtures::chatDbPathIn(home),
                                   fixtures::ChatDbGeneration::secondsDates);
        const int64_t h = db.addHandle("+14155550100");
        const int64_t chat = db.addChat({.guid = "iMessage;-;+14155550100", .handles = {h}});
        db.addMessage({.text = "from 2016",
                       .dateNs = fixtures::referenceNs(2016, 5, 1, 12, 0),
                       .handleId = h,
                       .chats = {chat}});
        db.addMessage({.bodyText = "loved it",
                       .dateNs = fixtures::referenceNs(2016, 5, 1, 12, 1),
                       .handleId = h,
                       .associatedType = 2000,
                       .associatedGuid = "p:0/x",
                       .chats = {chat}});
    }
    Outcome o = run({"messages", "read", "iMessage;-;+14155550100"}, in(home));
    ASSERT_EQ(o.status, 0) << o.err;
    const json page = o.outJson();
    // This catches a mix-up of units. Noon on 2016-05-01 is 483796800 seconds after the start of
    // 2001, where Apple dates begin; taken as nanoseconds, that would be less than half a second
    // into 2001.
    EXPECT_EQ(page["messages"][0]["timestamp"], "2016-05-01T12:00:00Z");
    // The whole object is compared, so an additional key would fail as well. Type 2000 has to come
    // out as "loved" and not removed, with the target guid passed on unchanged.
    EXPECT_EQ(page["messages"][1]["reaction"],
              (json{{"type", "loved"}, {"removed", false}, {"target_guid", "p:0/x"}}));
    // Both bounds name the same day and the message from noon is found, so the end date includes
    // its own day. The reaction does not contain "2016", which leaves one match.
    Outcome search =
        run({"messages", "search", "2016", "--from", "2016-05-01", "--to", "2016-05-01"}, in(home));
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.outJson()["messages"].size(), 1u);
}

}  // namespace
}  // namespace olvex::e2e
