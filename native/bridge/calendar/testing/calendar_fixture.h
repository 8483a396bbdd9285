#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/arguments.h"
#include "frame/json.h"
#include "frame/testing/failure_of.h"
#include "platform/fake/fake_platform.h"
#include "time/moment.h"
#include "time/testing/scoped_time_zone.h"

namespace olvex::testing {

// A Mac in Berlin (UTC+01:00 in November) with a fake event store: two writable calendars and
// one read-only, two reminder lists and one read-only, the first of each the default.
class CalendarFixture : public ::testing::Test {
  protected:
    using Verb = Json (*)(PlatformContext&, const Arguments&);

    CalendarFixture() {
        store.eventCalendars = {{"home", "Home", true, "iCloud"},
                                {"work", "Work", true, "Exchange"},
                                {"holidays", "Holidays", false, "Subscribed"}};
        store.reminderLists = {{"todo", "To Do", true, "iCloud"},
                               {"shop", "Shopping", true, "iCloud"},
                               {"shared", "Shared", false, std::nullopt}};
        store.defaultEventCalendar = "home";
        store.defaultReminderList = "todo";
    }

    // Runs a verb on a command line such as {"calendar", "get", "ID"}.
    Json call(Verb verb, const std::vector<std::string>& words) {
        PlatformContext context = platform.context();
        return verb(context, Arguments::parse(words));
    }
    Failure failure(Verb verb, const std::vector<std::string>& words) {
        return failureOf([&] { call(verb, words); });
    }

    static Instant at(const std::string& text) { return parseMoment(text, "test").date; }

    ScopedTimeZone zone{"Europe/Berlin"};
    fake::FakePlatform platform;
    fake::FakeEventStore& store = platform.eventStore;
};

}  // namespace olvex::testing
