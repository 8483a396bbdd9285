#include "calendar/reminders.h"

#include <gtest/gtest.h>

#include "calendar/calendar_command.h"
#include "calendar/testing/calendar_fixture.h"

namespace olvex {
namespace {

using platform::Alarm;
using platform::DateComponents;
using platform::Reminder;

constexpr const char* kRepeatsNote =
    "This occurrence is done. The reminder repeats, so it now shows its next due date.";

DateComponents dayDue(int y, int m, int d) {
    return {.year = y, .month = m, .day = d};
}
DateComponents timeDue(int y, int m, int d, int h, int mi,
                       std::optional<std::string> zone = "Europe/Berlin") {
    return {.year = y, .month = m, .day = d, .hour = h, .minute = mi, .timeZone = std::move(zone)};
}

// The components as one line, such as "2026-11-18 09:30 Europe/Berlin", for comparisons.
std::string describe(const std::optional<DateComponents>& c) {
    if (!c) return "(none)";
    auto field = [](const std::optional<int>& v) { return v ? std::to_string(*v) : "-"; };
    return field(c->year) + "-" + field(c->month) + "-" + field(c->day) + " " + field(c->hour) +
           ":" + field(c->minute) + ":" + field(c->second) + " " + c->timeZone.value_or("-");
}

class Reminders : public testing::CalendarFixture {
  protected:
    Reminder& addReminder(const std::string& id, std::optional<std::string> title,
                          std::optional<DateComponents> due = std::nullopt,
                          const std::string& list = "todo") {
        Reminder reminder;
        reminder.calendarItemIdentifier = id;
        reminder.title = std::move(title);
        reminder.calendar = store.calendarNamed(list);
        reminder.dueDateComponents = std::move(due);
        store.storedReminders.push_back(reminder);
        return store.storedReminders.back();
    }
    std::vector<std::string> listed(std::vector<std::string> options = {}) {
        std::vector<std::string> words = {"reminders", "list"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<std::string> ids;
        const Json result = call(remindersList, words);
        for (const auto& r : result["reminders"]) ids.push_back(r["id"]);
        return ids;
    }
    const Reminder& stored(const std::string& id) {
        for (const auto& r : store.storedReminders) {
            if (r.calendarItemIdentifier == id) return r;
        }
        throw std::out_of_range(id);
    }
    std::vector<std::string> alarmStamps(const Reminder& reminder) {
        std::vector<std::string> stamps;
        for (const auto& alarm : reminder.alarms) {
            stamps.push_back(alarm.absoluteDate ? stamp(*alarm.absoluteDate) : "relative");
        }
        return stamps;
    }
};

// --- records ---

TEST(PriorityWord, WidensThePriorityWordsToTheWholeScale) {
    const char* words[] = {"none",   "high", "high", "high", "high",
                           "medium", "low",  "low",  "low",  "low"};
    for (int n = 0; n <= 9; ++n) EXPECT_EQ(priorityWord(n), words[n]) << n;
}

TEST_F(Reminders, DueTextIsADayOrAStamp) {
    struct Case {
        std::optional<DateComponents> components;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {dayDue(2026, 11, 18), "2026-11-18"},
        {timeDue(2026, 11, 18, 9, 30), "2026-11-18T09:30:00+01:00"},
        {timeDue(2026, 11, 18, 9, 30, std::nullopt), "2026-11-18T09:30:00+01:00"},
        {timeDue(2026, 11, 18, 9, 30, "America/New_York"), "2026-11-18T15:30:00+01:00"},
        {DateComponents{.year = 2026, .month = 11, .hour = 9}, std::nullopt},
        {DateComponents{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dueText(c.components), c.text);
}

TEST_F(Reminders, RecordCarriesWhatIsPresent) {
    Reminder& full = addReminder("R1", "Pay rent", timeDue(2026, 11, 18, 9, 30));
    full.notes = "Transfer";
    full.url = "https://bank.example/pay";
    full.priority = 3;
    full.completed = true;
    full.completionDate = at("2026-11-17T20:00");
    full.recurrenceRules = {{.frequency = 2}};
    EXPECT_EQ(reminderRecord(full), Json::parse(R"({
        "id": "R1", "title": "Pay rent", "list": "To Do", "completed": true,
        "due": "2026-11-18T09:30:00+01:00", "completed_at": "2026-11-17T20:00:00+01:00",
        "priority": "high", "notes": "Transfer", "url": "https://bank.example/pay",
        "repeats": "monthly"})"));

    Reminder bare;
    bare.calendarItemIdentifier = "R2";
    bare.notes = "";
    EXPECT_EQ(reminderRecord(bare),
              Json::parse(R"({"id": "R2", "title": "", "list": "", "completed": false})"));
}

// --- due dates ---

TEST_F(Reminders, CreateStoresADayOrATimeWithItsAlarm) {
    const Json day =
        call(remindersCreate, {"reminders", "create", "--title", "Pay", "--due", "2026-11-18"});
    EXPECT_EQ(day["due"], "2026-11-18");
    const Reminder& dayStored = stored(day["id"]);
    EXPECT_EQ(describe(dayStored.dueDateComponents), describe(dayDue(2026, 11, 18)));
    EXPECT_TRUE(dayStored.alarms.empty());
    EXPECT_EQ(dayStored.calendar->identifier, "todo");

    const Json time = call(remindersCreate, {"reminders", "create", "--title", "Call", "--due",
                                             "2026-11-18T09:30:45", "--list", "shop"});
    EXPECT_EQ(time["due"], "2026-11-18T09:30:00+01:00");  // the components keep no seconds
    EXPECT_EQ(time["list"], "Shopping");
    const Reminder& timeStored = stored(time["id"]);
    EXPECT_EQ(describe(timeStored.dueDateComponents), describe(timeDue(2026, 11, 18, 9, 30)));
    EXPECT_EQ(alarmStamps(timeStored), (std::vector<std::string>{"2026-11-18T09:30:45+01:00"}));
}

TEST_F(Reminders, UpdateMovesTheDueTimeAlarmAndKeepsTheOthers) {
    Reminder& r = addReminder("R1", "Call", timeDue(2026, 11, 18, 9, 30));
    r.alarms = {{.absoluteDate = at("2026-11-18T09:30:30")},  // the due time's own alarm
                {.absoluteDate = at("2026-11-18T09:29:00")},  // more than 60 s away: stays
                {.relativeOffset = -300}};
    call(remindersUpdate, {"reminders", "update", "R1", "--due", "2026-11-19T10:00"});
    EXPECT_EQ(describe(stored("R1").dueDateComponents), describe(timeDue(2026, 11, 19, 10, 0)));
    EXPECT_EQ(alarmStamps(stored("R1")),
              (std::vector<std::string>{"2026-11-18T09:29:00+01:00", "relative",
                                        "2026-11-19T10:00:00+01:00"}));

    const Json cleared = call(remindersUpdate, {"reminders", "update", "R1", "--due", ""});
    EXPECT_FALSE(cleared.contains("due"));
    EXPECT_FALSE(stored("R1").dueDateComponents);
    EXPECT_EQ(alarmStamps(stored("R1")),
              (std::vector<std::string>{"2026-11-18T09:29:00+01:00", "relative"}));
}

TEST_F(Reminders, UpdateCopiesFieldsInOrderAndChecksBeforeSaving) {
    Reminder& r = addReminder("R1", "Old", dayDue(2026, 11, 18));
    r.notes = "n";
    r.url = "https://example.com";
    const Json record =
        call(remindersUpdate, {"reminders", "update", "R1", "--title", "New", "--notes", "",
                               "--url", "", "--priority", "low", "--list", "shop"});
    EXPECT_EQ(record, Json::parse(R"({"id": "R1", "title": "New", "list": "Shopping",
        "completed": false, "due": "2026-11-18", "priority": "low"})"));
    EXPECT_EQ(stored("R1").priority, 9);

    struct Case {
        std::vector<std::string> options;
        std::string code, message;
    } cases[] = {
        {{"--title", ""}, "usage", "--title cannot be empty."},
        {{"--list", "shared"}, "read_only", "The list \"Shared\" is read-only. Pick another one."},
        {{"--list", "home"},
         "not_found",
         "No list has the id home. Take one from `olvex-apple reminders lists`."},
        {{"--due", "soon"},
         "usage",
         "--due \"soon\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
         "2026-11-18T09:30:00+01:00."},
        {{"--priority", "High"}, "usage", "--priority is none, low, medium or high."},
    };
    const size_t saves = store.reminderSaves.size();
    for (const auto& c : cases) {
        std::vector<std::string> words = {"reminders", "update", "R1"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        Failure f = failure(remindersUpdate, words);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message, c.message);
    }
    EXPECT_EQ(store.reminderSaves.size(), saves);
}

// --- create ---

TEST_F(Reminders, CreateOfARepeatingReminderNeedsADueDate) {
    EXPECT_EQ(testing::usageMessage([&] {
                  call(remindersCreate,
                       {"reminders", "create", "--title", "Water", "--repeat", "weekly"});
              }),
              "A repeating reminder needs --due.");
    EXPECT_EQ(testing::usageMessage([&] {
                  call(remindersCreate, {"reminders", "create", "--title", "Water", "--due", "",
                                         "--repeat", "weekly"});
              }),
              "A repeating reminder needs --due.");
    EXPECT_TRUE(store.reminderSaves.empty());

    const Json record =
        call(remindersCreate, {"reminders", "create", "--title", "Water", "--due", "2026-11-18",
                               "--repeat", "weekly", "--priority", "medium", "--notes", "Ferns",
                               "--url", "x-apple-reminder://plants"});
    EXPECT_EQ(record["repeats"], "weekly");
    EXPECT_EQ(record["priority"], "medium");
    EXPECT_EQ(record["url"], "x-apple-reminder://plants");
    EXPECT_EQ(store.storedReminders.size(), 1u);
}

TEST_F(Reminders, CreateGoesToAWritableList) {
    store.defaultReminderList.reset();
    Failure none = failure(remindersCreate, {"reminders", "create", "--title", "T"});
    EXPECT_EQ(none.code, "not_found");
    EXPECT_EQ(none.message,
              "This Mac has no default list. Name one from `olvex-apple reminders lists`.");
    Failure shared =
        failure(remindersCreate, {"reminders", "create", "--title", "T", "--list", "shared"});
    EXPECT_EQ(shared.code, "read_only");
    EXPECT_TRUE(store.reminderSaves.empty());
}

// --- list ---

TEST_F(Reminders, ListSortsDatedFirstThenByTitle) {
    addReminder("undated-b", "b");
    addReminder("late", "Late", timeDue(2026, 11, 19, 8, 0));
    addReminder("undated-B", "B");
    addReminder("day", "Day", dayDue(2026, 11, 18));  // midnight, before 08:00 on the 18th
    addReminder("early", "Early", timeDue(2026, 11, 18, 8, 0));
    addReminder("also-early", "Also", timeDue(2026, 11, 18, 7, 0, "UTC"));  // 08:00 here too
    addReminder("untitled", std::nullopt);
    addReminder("done", "Done", dayDue(2026, 11, 1)).completed = true;
    EXPECT_EQ(listed(), (std::vector<std::string>{"day", "also-early", "early", "late", "untitled",
                                                  "undated-B", "undated-b"}));
    EXPECT_EQ(listed({"--completed"}), (std::vector<std::string>{"done"}));
    EXPECT_EQ(listed({"--list", "shop"}), (std::vector<std::string>{}));
    // One unbounded fetch per listing, of the named lists only.
    const platform::ReminderQuery& query = store.reminderQueries.back();
    EXPECT_FALSE(query.start || query.end);
    ASSERT_TRUE(query.calendars);
    EXPECT_EQ(query.calendars->at(0).identifier, "shop");
}

TEST_F(Reminders, DueBeforeTakesABareDayWhole) {
    addReminder("eve", "Eve", timeDue(2026, 11, 18, 23, 0));
    addReminder("noon", "Noon", timeDue(2026, 11, 18, 12, 0));
    addReminder("next", "Next", dayDue(2026, 11, 19));
    addReminder("undated", "Undated");
    EXPECT_EQ(listed({"--due-before", "2026-11-18"}), (std::vector<std::string>{"noon", "eve"}));
    EXPECT_EQ(listed({"--due-before", "2026-11-18T12:00"}), (std::vector<std::string>{}));
    EXPECT_EQ(listed({"--due-before", "2026-11-18T12:00:01"}), (std::vector<std::string>{"noon"}));
}

TEST_F(Reminders, ListFiltersByQueryAndCutsAtTheLimit) {
    addReminder("cafe", "Café order");
    addReminder("notes", "Groceries").notes = "Milk, CAFE beans";
    addReminder("other", "Other");
    EXPECT_EQ(listed({"--query", "cafe"}), (std::vector<std::string>{"cafe", "notes"}));

    store.storedReminders.clear();
    for (int i = 0; i < 51; ++i)
        addReminder(std::string("R").append(std::to_string(100 + i)),
                    std::string("T").append(std::to_string(100 + i)));
    const Json page = call(remindersList, {"reminders", "list"});
    EXPECT_EQ(page["reminders"].size(), 50u);
    EXPECT_EQ(page["more"], true);
    EXPECT_EQ(call(remindersList, {"reminders", "list", "--limit", "51"})["more"], false);
    EXPECT_EQ(testing::usageMessage([&] {
                  call(remindersList, {"reminders", "list", "--limit", "501"});
              }),
              "--limit is a whole number from 1 to 500.");
}

TEST_F(Reminders, AShortListingIsTheHeadOfTheWholeOrderTiesInStoreOrder) {
    // Many reminders that share due dates and titles (a composed and a decomposed é are one
    // title): equal ones keep the store's order, however few are asked for.
    const std::optional<DateComponents> dues[] = {std::nullopt, dayDue(2026, 11, 18),
                                                  timeDue(2026, 11, 18, 0, 0),
                                                  timeDue(2026, 11, 17, 23, 0, "UTC")};
    const char* titles[] = {"Caf\xC3\xA9", "Cafe\xCC\x81", "Bills"};
    for (int i = 0; i < 60; ++i) {
        const auto& due = dues[(i * 7) % 4];
        addReminder(std::string("r").append(std::to_string(i)), titles[(i * 5) % 3], due);
    }
    std::vector<std::string> whole = listed({"--limit", "500"});
    ASSERT_EQ(whole.size(), 60u);
    // The three dated forms are one instant (midnight in Berlin): only titles, then the store's
    // order, tell them apart; the undated come last.
    std::vector<std::string> reference;
    for (bool dated : {true, false}) {
        for (int title : {2, 0}) {  // Bills, then the two forms of Café
            for (int i = 0; i < 60; ++i) {
                const bool isDated = (i * 7) % 4 != 0;
                const int t = (i * 5) % 3 == 2 ? 2 : 0;
                if (isDated == dated && t == title)
                    reference.push_back(std::string("r").append(std::to_string(i)));
            }
        }
    }
    EXPECT_EQ(whole, reference);
    for (int limit : {1, 2, 13, 59, 60}) {
        const std::vector<std::string> head(whole.begin(), whole.begin() + limit);
        EXPECT_EQ(listed({"--limit", std::to_string(limit)}), head) << limit;
    }
}

TEST_F(Reminders, ListWaitsForAFetchAnsweredOnAnotherThread) {
    addReminder("R1", "One");
    store.fetchOnAnotherThread = true;
    EXPECT_EQ(listed(), (std::vector<std::string>{"R1"}));
    store.fetchAnswersNothing = true;
    EXPECT_EQ(listed(), (std::vector<std::string>{}));
}

// --- get, complete, delete ---

TEST_F(Reminders, GetFindsRemindersOnly) {
    addReminder("R1", "One");
    EXPECT_EQ(call(remindersGet, {"reminders", "get", "R1"})["title"], "One");
    platform::Event event;
    event.eventIdentifier = "E1";
    store.storedEvents.push_back(event);
    for (const char* id : {"E1", "nope"}) {
        Failure f = failure(remindersGet, {"reminders", "get", id});
        EXPECT_EQ(f.code, "not_found");
        EXPECT_EQ(f.message,
                  "No reminder has this id. Search again with `olvex-apple reminders list` and use "
                  "the id it returns.");
    }
}

TEST_F(Reminders, CompletingARepeatingReminderMovesItOn) {
    Reminder& water = addReminder("R1", "Water", timeDue(2026, 11, 18, 9, 30));
    water.recurrenceRules = {{.frequency = 1}};
    water.alarms = {{.absoluteDate = at("2026-11-18T09:30")}};
    const Json record = call(remindersComplete, {"reminders", "complete", "R1"});
    EXPECT_EQ(record["completed"], false);
    EXPECT_EQ(record["due"], "2026-11-25T09:30:00+01:00");
    EXPECT_EQ(record["note"], kRepeatsNote);
    EXPECT_FALSE(record.contains("completed_at"));
    EXPECT_TRUE(store.reminderSaves.back().completed);  // what was asked of the store
    EXPECT_EQ(alarmStamps(stored("R1")), (std::vector<std::string>{"2026-11-25T09:30:00+01:00"}));
}

TEST_F(Reminders, CompleteAndUndo) {
    addReminder("R1", "Once", dayDue(2026, 11, 18));
    const Instant before = now();
    const Json done = call(remindersComplete, {"reminders", "complete", "R1"});
    EXPECT_EQ(done["completed"], true);
    EXPECT_FALSE(done.contains("note"));
    ASSERT_TRUE(stored("R1").completionDate);
    EXPECT_NEAR(*stored("R1").completionDate, before, 5);

    const Json undone = call(remindersComplete, {"reminders", "complete", "R1", "--undo"});
    EXPECT_EQ(undone["completed"], false);
    EXPECT_FALSE(undone.contains("note") || undone.contains("completed_at"));
    EXPECT_FALSE(stored("R1").completionDate);

    // Completing a finished reminder again keeps the time it was done.
    Reminder& finished = addReminder("R2", "Done");
    finished.completed = true;
    finished.completionDate = at("2026-11-01T10:00");
    EXPECT_EQ(call(remindersComplete, {"reminders", "complete", "R2"})["completed_at"],
              "2026-11-01T10:00:00+01:00");
}

TEST_F(Reminders, DeleteAnswersWithTheIdAsGiven) {
    addReminder("R1", std::nullopt);
    store.removeError = "Locked.";
    EXPECT_THROW(call(remindersDelete, {"reminders", "delete", "R1"}), platform::StoreError);
    store.removeError.reset();
    EXPECT_EQ(call(remindersDelete, {"reminders", "delete", "R1"}),
              Json::parse(R"({"deleted": "R1", "title": ""})"));
    EXPECT_TRUE(store.storedReminders.empty());
    EXPECT_EQ(store.reminderRemovals.size(), 2u);
}

TEST_F(Reminders, ListsMarkTheDefaultList) {
    const Json lists = call(remindersLists, {"reminders", "lists"});
    EXPECT_EQ(lists, Json::parse(R"([
        {"id": "shared", "title": "Shared", "writable": false, "default": false},
        {"id": "shop", "title": "Shopping", "writable": true, "default": false, "account": "iCloud"},
        {"id": "todo", "title": "To Do", "writable": true, "default": true, "account": "iCloud"}])"));
}

}  // namespace
}  // namespace olvex
