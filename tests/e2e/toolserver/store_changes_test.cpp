// A long-running olvex-apple mcp answers, after the store changed under it, as the one-shot
// command run then does, in both protocol eras.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"
#include "server_process.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string event(const std::string& uid, const std::string& title) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTART:20261118T090000Z\r\nDTEND:20261118T100000Z\r\nSUMMARY:" + title +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string todo(const std::string& uid, const std::string& title) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDUE;VALUE=DATE:20261118\r\nSUMMARY:" + title + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

std::string card(const std::string& uid, const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nEND:VCARD\r\n";
}

// A tool, its arguments and the command line that answers the same.
struct Call {
    const char* tool;
    Json arguments;
    std::vector<std::string> words;
    const char* wrapKey;
};

const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"mac_calendar_list_calendars", Json::object(), {"calendar", "list"}, "calendars"},
        {"mac_calendar_search",
         {{"from", "2026-11-01"}, {"to", "2026-12-01"}},
         {"calendar", "events", "--from", "2026-11-01", "--to", "2026-12-01"},
         nullptr},
        {"mac_calendar_search",
         {{"query", "one"}, {"from", "2026-11-01"}, {"to", "2026-12-01"}, {"limit", 1}},
         {"calendar", "events", "--query", "one", "--from", "2026-11-01", "--to", "2026-12-01",
          "--limit", "1"},
         nullptr},
        {"mac_reminders_list_lists", Json::object(), {"reminders", "lists"}, "lists"},
        {"mac_reminders_search", Json::object(), {"reminders", "list"}, nullptr},
        {"mac_contacts_search", {{"query", "Ann"}}, {"contacts", "search", "Ann"}, nullptr},
    };
    return all;
}

class StoreChangesTest : public ::testing::Test {
  protected:
    StoreChangesTest() {
        for (const char* id : {"one", "two"}) {
            const std::string name = id;
            write(calendars() / "iCloud" / name / "displayname", "Calendar " + name);
            write(calendars() / "iCloud" / name / (name + ".ics"), event(name, "Event " + name));
            write(lists() / "iCloud" / name / "displayname", "List " + name);
            write(lists() / "iCloud" / name / (name + ".ics"), todo("t" + name, "Todo " + name));
            write(book() / "iCloud" / (name + ".vcf"), card(name, "Ann " + name));
        }
    }
    fs::path calendars() const { return home_ / "Library/Calendars"; }
    fs::path lists() const { return home_ / "Library/Reminders"; }
    fs::path book() const { return home_ / "Library/Application Support/AddressBook"; }

    // Each call in each era, answered as the command answers now.
    void expectFreshAnswers(const std::string& step) {
        for (const auto& call : calls()) {
            Outcome oneShot = run(call.words, {.home = home_.string()});
            ASSERT_EQ(oneShot.status, 0) << step << ": " << oneShot.err;
            Json expected = oneShot.outJson();
            if (call.wrapKey) expected = Json{{call.wrapKey, expected}};
            if (!expected.is_object()) expected = Json{{"result", expected}};
            for (bool current : {false, true}) {
                Json params = {{"name", call.tool}, {"arguments", call.arguments}};
                if (current) {
                    params["_meta"] = {
                        {"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                        {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
                }
                const std::string id = std::to_string(++requests_);
                Json request = {
                    {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}};
                const size_t from = server_.out.size();
                server_.pump(request.dump() + "\n", "\n", from);
                Json answer = Json::parse(server_.out.substr(from));
                ASSERT_EQ(answer["id"], id);
                EXPECT_EQ(answer["result"]["structuredContent"], expected)
                    << step << ", " << call.tool << (current ? ", current era" : ", first era");
            }
        }
    }

    fs::path home_ = scratchDirectory("store-changes-home");
    Server server_{home_.string()};
    int requests_ = 0;
};

TEST_F(StoreChangesTest, EveryCallAnswersAsTheCommandAfterTheStoreChanged) {
    expectFreshAnswers("first");
    write(calendars() / "iCloud/one/one.ics", event("one", "Event one changed"));
    write(lists() / "iCloud/one/one.ics", todo("tone", "Todo one changed"));
    write(book() / "iCloud/one.vcf", card("one", "Ann one changed"));
    expectFreshAnswers("a file changed");
    {
        // The same size, the modification time put back.
        for (const fs::path& f : {calendars() / "iCloud/one/one.ics",
                                  lists() / "iCloud/one/one.ics", book() / "iCloud/one.vcf"}) {
            struct stat before {};
            ASSERT_EQ(::stat(f.c_str(), &before), 0);
            std::ifstream in(f, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            text.replace(text.find("changed"), 7, "chanted");
            write(f, text);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
        }
    }
    expectFreshAnswers("a file changed in place, its size and time as they were");
    for (const fs::path& root : {calendars(), lists()})
        fs::rename(root / "iCloud/one/one.ics", root / "iCloud/two/moved.ics");
    fs::rename(book() / "iCloud/one.vcf", book() / "iCloud/moved.vcf");
    expectFreshAnswers("a file renamed into another collection");
    write(calendars() / "iCloud/one/added.ics", event("added", "Event one added"));
    write(lists() / "iCloud/one/added.ics", todo("tadded", "Todo one added"));
    write(book() / "iCloud/added.vcf", card("added", "Ann added"));
    expectFreshAnswers("a file added");
    // Items reached through links to files outside the store, then changed there.
    write(home_ / "elsewhere/linked.ics", event("linked", "Event one linked"));
    write(home_ / "elsewhere/todo/linked.ics", todo("tlinked", "Todo one linked"));
    write(home_ / "elsewhere/linked.vcf", card("linked", "Ann linked"));
    fs::create_symlink(home_ / "elsewhere/linked.ics", calendars() / "iCloud/two/linked.ics");
    fs::create_symlink(home_ / "elsewhere/todo/linked.ics", lists() / "iCloud/two/linked.ics");
    fs::create_symlink(home_ / "elsewhere/linked.vcf", book() / "iCloud/linked.vcf");
    expectFreshAnswers("links added");
    write(home_ / "elsewhere/linked.ics", event("linked", "Event one linked again"));
    write(home_ / "elsewhere/todo/linked.ics", todo("tlinked", "Todo one linked again"));
    write(home_ / "elsewhere/linked.vcf", card("linked", "Ann linked again"));
    expectFreshAnswers("a file changed through a link");
    for (const fs::path& root : {calendars(), lists()}) fs::remove(root / "iCloud/two/moved.ics");
    fs::remove(book() / "iCloud/moved.vcf");
    expectFreshAnswers("a file removed");
    for (const fs::path& root : {calendars(), lists()}) {
        write(root / "Work/three/displayname", "Three");
        write(root / "Work/three/three.ics",
              root == calendars() ? event("three", "Event three") : todo("tthree", "Todo three"));
    }
    write(book() / "Work/three/three.vcf", card("three", "Ann three"));
    expectFreshAnswers("a collection added, as vdirsyncer adds one");
    for (const fs::path& root : {calendars(), lists()}) {
        fs::rename(root / "iCloud/one", root / "iCloud/swap");
        fs::rename(root / "iCloud/two", root / "iCloud/one");
        fs::rename(root / "iCloud/swap", root / "iCloud/two");
    }
    expectFreshAnswers("two collections swapped");
    for (const fs::path& root : {calendars(), lists(), book()})
        fs::rename(root / "Work/three", root / "Work/renamed");
    expectFreshAnswers("a collection renamed");
    for (const fs::path& root : {calendars(), lists(), book()}) fs::remove_all(root / "Work");
    expectFreshAnswers("an account removed");
    EXPECT_EQ(server_.finish(""), 0) << server_.err;
}

}  // namespace
}  // namespace olvex::e2e
