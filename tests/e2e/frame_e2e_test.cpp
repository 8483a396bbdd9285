// olvex-apple as the host runs it: words in; standard output, standard error and exit status out.
#include <gtest/gtest.h>

#include "harness.h"

namespace olvex::e2e {
namespace {

TEST(FrameEndToEnd, HelpAndVersionGoToStandardOutputWithStatusZero) {
    Outcome usage = run({});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.err, "");
    EXPECT_EQ(
        usage.out.rfind("olvex-apple 1: Calendar, Reminders, Contacts, Notes and Messages", 0), 0u);
    EXPECT_EQ(std::count(usage.out.begin(), usage.out.end(), '\n'), 40);
    EXPECT_EQ(run({"-h", "calendar"}).out, usage.out);

    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "olvex-apple 1\n");
}

TEST(FrameEndToEnd, AMalformedLineWritesOneErrorDocumentAndNothingElse) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {{"calendar", "create"}, R"({"error":"usage","message":"--title is required."})"},
        {{"calendar"},
         R"({"error":"usage","message":"calendar takes create, delete, events, get, list, update. See `olvex-apple help`."})"},
        // a slash stays a slash and non-ASCII text is written as UTF-8
        {{"calendar", "events", "--from", "18/11 Café"},
         "{\"error\":\"usage\",\"message\":\"--from \\\"18/11 Café\\\" is not a time. Use "
         "2026-11-18, 2026-11-18T09:30 or 2026-11-18T09:30:00+01:00.\"}"},
        {{"notes", "create", "--title", "t", "--body", "b", "--modes", "notes=read"},
         R"({"error":"disabled","message":"Apple Notes is set to read in Settings > Connections."})"},
        {{"mcp", "status"}, R"({"error":"usage","message":"mcp only accepts --modes SPEC."})"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.line + "\n");
        o.errJson();  // exactly one JSON line
    }
}

TEST(FrameEndToEnd, IllFormedUtf8InAWordStillGivesValidJson) {
    Outcome o = run({"calendar", "events", "--to", "\xFF\xFE"});
    EXPECT_EQ(o.status, 1);
    nlohmann::json doc = o.errJson();
    EXPECT_EQ(doc["message"].get<std::string>().substr(0, 13), "--to \"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace olvex::e2e
