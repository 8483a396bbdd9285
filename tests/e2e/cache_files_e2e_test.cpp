// A FIFO, a directory or a socket in place of a summary cache file (or its journal) is never
// waited on: every command that lists items answers as without a cache, and so does the tool
// server. Each run has a time-out, so that a hang fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "harness.h"
#include "platform/fake/fifo_fixture.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutSeconds = 60;

const char* kEvent =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
    "DTSTAMP:20261101T000000Z\r\nDTSTART:20261118T090000Z\r\nDTEND:20261118T093000Z\r\n"
    "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
const char* kTodo =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:rent\r\n"
    "DTSTAMP:20261101T000000Z\r\nDUE;VALUE=DATE:20261120\r\nSUMMARY:Pay rent\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";
const char* kCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\n"
    "TEL:+1 415 555 0100\r\nEND:VCARD\r\n";

const std::vector<std::vector<std::string>> kCommands = {
    {"calendar", "events", "--from", "2026-11-18", "--to", "2026-11-19"},
    {"reminders", "list"},
    {"contacts", "search", "ann"},
    {"contacts", "search", "+1 415 555 0100"},
};

// The tool server, asked for the same three listings.
const std::string kSession =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mac_calendar_search",)"
    R"("arguments":{"from":"2026-11-18","to":"2026-11-19"}}})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mac_reminders_search",)"
    R"("arguments":{}}})"
    "\n"
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"mac_contacts_search",)"
    R"("arguments":{"query":"ann"}}})"
    "\n";

// A listening-less Unix socket bound at path; its folder is reached through a descriptor, since
// a socket's address holds 108 bytes and the test's folders are deeper than that.
bool makeSocket(const fs::path& path) {
    int folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    bool made = folder >= 0 && fd >= 0 && name.size() < sizeof address.sun_path;
    if (made) {
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (folder >= 0) ::close(folder);
    return made;
}

class CacheFilesEndToEnd : public ::testing::Test {
  protected:
    CacheFilesEndToEnd() : home_(scratchDirectory("home")) {
        write("Library/Calendars/Local/work/standup.ics", kEvent);
        write("Library/Reminders/Local/todo/rent.ics", kTodo);
        write("Library/Application Support/AddressBook/Local/ann.vcf", kCard);
        fs::create_directories(caches());
    }
    void write(const std::string& where, const std::string& text) {
        fs::path path = fs::path(home_) / where;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path caches() const { return fs::path(home_) / "Library/Caches/olvex-apple"; }

    // What every command and the tool server print, each with its status; empty after a hang.
    std::string answers() {
        RunOptions options;
        options.home = home_;
        options.timeoutSeconds = kTimeoutSeconds;
        std::string all;
        for (const auto& words : kCommands) {
            Outcome outcome = run(words, options);
            EXPECT_FALSE(outcome.timedOut) << words[0] << " " << words[1] << " hangs";
            if (outcome.timedOut) return "";
            all += outcome.out + outcome.err + std::to_string(outcome.status) + "\n";
        }
        options.input = kSession;
        Outcome server = run({"mcp"}, options);
        EXPECT_FALSE(server.timedOut) << "the tool server hangs";
        if (server.timedOut) return "";
        return all + server.out + server.err + std::to_string(server.status) + "\n";
    }

    std::string home_;
};

TEST_F(CacheFilesEndToEnd, WhatIsNotARegularFileInTheCachesPlaceIsNeverWaitedOn) {
    const std::string expected = answers();
    ASSERT_NE(expected.find("Standup"), std::string::npos) << expected;
    ASSERT_NE(expected.find("Pay rent"), std::string::npos) << expected;
    ASSERT_NE(expected.find("\"id\":\"ann\""), std::string::npos) << expected;
    const struct {
        const char* kind;
        std::function<bool(const fs::path&)> make;
        std::function<bool(const fs::path&)> still;
    } kinds[] = {
        {"directory", [](const fs::path& p) { return fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"socket", makeSocket, [](const fs::path& p) { return fs::is_socket(p); }},
        // FIFOs are made by the fixture, which releases a reader that waits on one.
        {"fifo", nullptr, [](const fs::path& p) { return fs::is_fifo(p); }},
    };
    for (const char* file :
         {"calendar-summaries.sqlite", "contact-summaries.sqlite",
          "calendar-summaries.sqlite-journal", "contact-summaries.sqlite-journal"}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.kind) + " as " + file);
            fs::remove_all(caches());
            fs::create_directories(caches());
            const fs::path path = caches() / file;
            std::unique_ptr<fake::FifoFixture> fifo;
            if (kind.make) {
                ASSERT_TRUE(kind.make(path));
            } else {
                fifo = std::make_unique<fake::FifoFixture>(path.string());
                ASSERT_TRUE(fifo->made());
            }
            EXPECT_EQ(answers(), expected);
            // A cache file's stand-in is left where it is; a journal's may be removed by SQLite
            // as the stale journal of an empty cache, once the files are old enough to be kept.
            if (!std::string_view(file).ends_with("-journal")) {
                EXPECT_TRUE(kind.still(path));
            }
            if (fifo) {
                EXPECT_FALSE(fifo->releasedABlockedReader());
            }
        }
    }
}

}  // namespace
}  // namespace olvex::e2e
