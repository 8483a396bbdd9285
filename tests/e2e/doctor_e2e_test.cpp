// `olvex-apple doctor` as a user runs it: one document on standard output, status 0 when
// nothing is wrong and 1 with what is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "contacts/testing/demo_contacts.h"
#include "harness.h"
#include "messages/testing/demo_messages.h"
#include "notes/testing/demo_notes.h"
#include "platform/linux/calendar_store/testing/demo_calendars.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

TEST(DoctorEndToEnd, TheDemonstrationHomeHasNothingWrongAndABrokenFileIsNamed) {
    const fs::path home = fs::path(scratchDirectory("doctor")) / "home";
    fixtures::writeDemoNotes(home.string());
    fixtures::writeDemoMessages(home.string());
    fixtures::writeDemoContacts(home.string());
    fixtures::writeDemoCalendars(home.string());

    Outcome fine = run({"doctor"}, {.home = home.string()});
    EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
    auto document = fine.outJson();
    EXPECT_EQ(document["ok"], true);
    EXPECT_EQ(document["problems"], nlohmann::json::array());
    EXPECT_EQ(document["shared_names"], nlohmann::json::array());
    EXPECT_EQ(document["time_zones"]["source"], "system");
    EXPECT_EQ(document["summary_caches"].size(), 3u);

    const fs::path broken = home / "Library/Calendars/iCloud/work/broken.ics";
    std::ofstream(broken, std::ios::binary) << "BEGIN:VCALENDAR\nthis is no calendar\n";
    Outcome wrong = run({"doctor"}, {.home = home.string()});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "");
    document = wrong.outJson();
    EXPECT_EQ(document["ok"], false);
    ASSERT_EQ(document["problems"].size(), 1u) << document;
    EXPECT_EQ(document["problems"][0]["problem"], "unparsable");
    EXPECT_EQ(document["problems"][0]["path"], broken.string());

    Outcome extra = run({"doctor", "now"}, {.home = home.string()});
    EXPECT_EQ(extra.status, 1);
    EXPECT_EQ(extra.errJson()["message"], "doctor takes no other words.");
}

}  // namespace
}  // namespace olvex::e2e
