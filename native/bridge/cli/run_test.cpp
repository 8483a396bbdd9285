#include "cli/run.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "commands/commands.h"
#include "frame/failure.h"
#include "platform/fake/fake_platform.h"

namespace olvex {
namespace {

// A whole run in process, against fakes, with both streams captured.
struct Captured {
    std::string out, err;
    int status;
};

std::string drain(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    return text;
}

Captured runWords(const std::vector<std::string>& words,
                  platform::ProfileDoctor* doctor = nullptr) {
    fake::FakePlatform platform;
    PlatformContext context = platform.context();
    context.doctor = doctor;
    int out = memfd_create("out", 0), err = memfd_create("err", 0);
    int status = run(context, words, out, err);
    return {drain(out), drain(err), status};
}

std::string errorLine(const std::string& code, const std::string& message) {
    return toJsonText(Json{{"error", code}, {"message", message}}) + "\n";
}

// A doctor that finds what the test gives it.
class StubDoctor : public platform::ProfileDoctor {
  public:
    platform::ProfileReport report;
    platform::ProfileReport examine() override { return report; }
};

TEST(Run, DoctorPrintsItsDocumentAndExitsOneWhenSomethingIsWrong) {
    StubDoctor doctor;
    doctor.report.zoneSource = "icu";
    doctor.report.zoneWhere = "2024a";
    doctor.report.caches = {{"/h/c.sqlite", "in_use", 3}};
    Captured fine = runWords({"doctor"}, &doctor);
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.err, "");
    EXPECT_EQ(
        fine.out,
        R"({"ok":true,"problems":[],"shared_names":[],"summary_caches":[{"folders":3,"path":"/h/c.sqlite","state":"in_use"}],"time_zones":{"source":"icu","version":"2024a"}})"
        "\n");

    doctor.report.problems = {
        {"duplicate_uid", "/h/A/c", "Two files.", "u", {"/h/A/c/u.ics", "/h/A/c/a.ics"}},
        {"unparsable", "/h/A/c/x.ics", "libical.", "", {}}};
    doctor.report.sharedNames = {{"calendars", "c", {"A/c", "B/c"}}};
    Captured wrong = runWords({"--modes", "notes=read", "doctor"}, &doctor);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "");
    auto document = parseJson(wrong.out);
    ASSERT_TRUE(document) << wrong.out;
    EXPECT_EQ((*document)["ok"], false);
    EXPECT_EQ((*document)["problems"][0], (Json{{"problem", "duplicate_uid"},
                                                {"path", "/h/A/c"},
                                                {"reason", "Two files."},
                                                {"uid", "u"},
                                                {"files", {"/h/A/c/u.ics", "/h/A/c/a.ics"}}}));
    EXPECT_FALSE((*document)["problems"][1].contains("uid"));
    EXPECT_EQ((*document)["shared_names"][0]["ids"], (Json{"A/c", "B/c"}));

    EXPECT_EQ(runWords({"doctor", "--limit", "3"}, &doctor).err,
              errorLine("usage", "doctor takes no other words."));
    Captured none = runWords({"doctor"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              errorLine("unavailable",
                        "This system keeps no profile files of olvex-apple to look over."));
}

TEST(UsageText, HasItsFortyLinesAndAlignedContinuations) {
    const std::string& usage = USAGE;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = usage.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(usage.substr(start, nl - start));
    }
    lines.push_back(usage.substr(start));
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_NE(usage.back(), '\n');
    EXPECT_EQ(
        lines[0],
        "olvex-apple 1: Calendar, Reminders, Contacts, Notes and Messages on this Mac, as JSON.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[4], "  olvex-apple doctor");
    EXPECT_EQ(lines[35], "");
    for (size_t i = 2; i <= 34; ++i) {
        size_t indent = lines[i].find_first_not_of(' ');
        size_t expected = i == 9 ? 30 : i == 16 ? 31 : 2;
        EXPECT_EQ(indent, expected) << "line " << i + 1;
    }
    // Each continuation starts under the first option of the line above it.
    EXPECT_EQ(lines[9].find('['), lines[8].find("--title"));
    EXPECT_EQ(lines[16].find('['), lines[15].find("--title"));
    for (size_t i : {0, 36, 37, 38, 39}) EXPECT_NE(lines[i][0], ' ');
}

TEST(Run, PrintsUsageForNoWordsAndForHelpInFirstPlace) {
    for (const auto& words : std::vector<std::vector<std::string>>{
             {}, {"help"}, {"--help", "whatever"}, {"-h", "--modes"}}) {
        Captured c = runWords(words);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, USAGE + "\n");
        EXPECT_EQ(c.err, "");
    }
    Captured notHelp = runWords({"--modes", "notes=read", "help"});
    EXPECT_EQ(notHelp.status, 1);
    EXPECT_EQ(notHelp.out, "");
    EXPECT_EQ(notHelp.err,
              errorLine("usage",
                        "The first word is status, mcp, calendar, reminders, contacts, notes or "
                        "messages. See `olvex-apple help`."));
}

TEST(Run, PrintsTheVersion) {
    Captured c = runWords({"--version"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "olvex-apple 1\n");
}

TEST(Run, ChecksInTheirFixedOrder) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::string firstWord =
        "The first word is status, mcp, calendar, reminders, contacts, notes or messages. See "
        "`olvex-apple help`.";
    const Case cases[] = {
        // modes syntax beats everything after it
        {{"nonsense", "--modes", "x", "--limit"},
         "--modes expects JSON or comma-separated "
         "app=mode pairs (for example notes=read,messages=off)."},
        // option syntax beats the app word
        {{"nonsense", "--limit"}, "--limit needs a value."},
        {{"nonsense"}, firstWord},
        {{"--limit", "3"}, firstWord},
        {{"calendar"},
         "calendar takes create, delete, events, get, list, update. See `olvex-apple help`."},
        {{"contacts", "list"}, "contacts takes get, search. See `olvex-apple help`."},
        // option names beat values
        {{"calendar", "events", "--completed", "--limit", "0"},
         "This command does not take --completed. It takes: --from, --to, --calendar, --query, "
         "--limit."},
        // values beat the word count
        {{"calendar", "events", "extra", "--limit", "0"},
         "--limit is a whole number from 1 to 500."},
        {{"calendar", "events", "extra"},
         "Unexpected word \"extra\". Put a value with spaces in quotes."},
        {{"reminders", "list", "--completed", "yes"},
         "Unexpected word \"yes\". Put a value with spaces in quotes."},
        {{"calendar", "create"}, "--title is required."},
        {{"mcp", "--modes", "notes=read", "extra"}, "mcp only accepts --modes SPEC."},
        {{"mcp", "--limit", "3"}, "mcp only accepts --modes SPEC."},
        {{"status", "--limit"}, "--limit needs a value."},
    };
    for (const auto& c : cases) {
        Captured run = runWords(c.words);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(c.words);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, errorLine("usage", c.message)) << testing::PrintToString(c.words);
    }
}

TEST(Run, ModeCheckComesAfterTheValueChecksAndOnlyWithModes) {
    Captured disabled =
        runWords({"notes", "create", "--title", "t", "--body", "b", "--modes", "notes=read"});
    EXPECT_EQ(disabled.err,
              errorLine("disabled", "Apple Notes is set to read in Settings > Connections."));
    Captured usageFirst = runWords({"notes", "create", "--title", "t", "--modes", "notes=read"});
    EXPECT_EQ(usageFirst.err, errorLine("usage", "--body is required."));
}

TEST(Dispatch, ReportsAHandlerFailureAsOneErrorDocument) {
    // Without --modes nothing is refused by mode; the calendar handler finds no default calendar.
    Captured c = runWords({"calendar", "create", "--title", "T", "--start", "2026-11-18"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, errorLine("not_found",
                               "This Mac has no default calendar. Name one from "
                               "`olvex-apple calendar list`."));
}

TEST(ParseCommandLine, TellsTheCommandKinds) {
    EXPECT_TRUE(std::holds_alternative<command::Status>(
        parseCommandLine({"status", "extra", "--title", "x", "--modes", "notes=read"})));
    auto mcp = std::get<command::Mcp>(parseCommandLine({"--modes", "notes=read", "mcp"}));
    EXPECT_EQ(mcp.modes.at("notes"), AppMode::read);
    EXPECT_EQ(std::get<command::Mcp>(parseCommandLine({"mcp"})).modes, DEFAULT_APP_MODES);
    auto app = std::get<command::App>(
        parseCommandLine({"notes", "get", "x-coredata://A/ICNote/p1", "--modes=notes=read"}));
    EXPECT_EQ(app.app, "notes");
    EXPECT_EQ(app.verb, "get");
    EXPECT_EQ(app.args.positional.back(), "x-coredata://A/ICNote/p1");
    EXPECT_TRUE(app.modes.has_value());
}

}  // namespace
}  // namespace olvex
