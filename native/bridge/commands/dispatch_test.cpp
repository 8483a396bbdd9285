#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/privacy_access.h"
#include "commands/checks.h"
#include "commands/commands.h"
#include "frame/testing/failure_of.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"

namespace olvex {
namespace {

using platform::ProtectedService;
using testing::failureOf;

// Stores that note every call that reaches their data (forgetting cached state after a
// permission prompt is not one) and then answer as the fakes do.
class WatchedEventStore : public fake::FakeEventStore {
  public:
    std::vector<std::string> touches;

    std::vector<platform::CalendarInfo> calendars(platform::EntityType type) override {
        touches.push_back("calendars");
        return FakeEventStore::calendars(type);
    }
    std::optional<platform::CalendarInfo> defaultCalendarForNewEvents() override {
        touches.push_back("defaultCalendarForNewEvents");
        return FakeEventStore::defaultCalendarForNewEvents();
    }
    std::optional<platform::CalendarInfo> defaultCalendarForNewReminders() override {
        touches.push_back("defaultCalendarForNewReminders");
        return FakeEventStore::defaultCalendarForNewReminders();
    }
    std::vector<platform::Event> events(
        platform::StoreInstant start, platform::StoreInstant end,
        const std::optional<std::vector<platform::CalendarInfo>>& calendars) override {
        touches.push_back("events");
        return FakeEventStore::events(start, end, calendars);
    }
    std::optional<platform::Event> eventWithIdentifier(const std::string& identifier) override {
        touches.push_back("eventWithIdentifier");
        return FakeEventStore::eventWithIdentifier(identifier);
    }
    std::optional<platform::CalendarItem> calendarItemWithIdentifier(
        const std::string& identifier) override {
        touches.push_back("calendarItemWithIdentifier");
        return FakeEventStore::calendarItemWithIdentifier(identifier);
    }
    platform::Event newEvent() override {
        touches.push_back("newEvent");
        return FakeEventStore::newEvent();
    }
    void saveEvent(platform::Event& event, platform::EventSpan span) override {
        touches.push_back("saveEvent");
        FakeEventStore::saveEvent(event, span);
    }
    void removeEvent(const platform::Event& event, platform::EventSpan span) override {
        touches.push_back("removeEvent");
        FakeEventStore::removeEvent(event, span);
    }
    void fetchReminders(const platform::ReminderQuery& query,
                        std::function<void(platform::FetchedReminders)> completion) override {
        touches.push_back("fetchReminders");
        FakeEventStore::fetchReminders(query, std::move(completion));
    }
    platform::Reminder newReminder() override {
        touches.push_back("newReminder");
        return FakeEventStore::newReminder();
    }
    void saveReminder(platform::Reminder& reminder) override {
        touches.push_back("saveReminder");
        FakeEventStore::saveReminder(reminder);
    }
    void removeReminder(const platform::Reminder& reminder) override {
        touches.push_back("removeReminder");
        FakeEventStore::removeReminder(reminder);
    }
};

class WatchedContactStore : public fake::FakeContactStore {
  public:
    std::vector<std::string> touches;

    std::vector<platform::Contact> unifiedContactsMatching(
        const platform::ContactPredicate& predicate, const std::vector<platform::ContactKey>& keys,
        size_t most = SIZE_MAX) override {
        touches.push_back("unifiedContactsMatching");
        return FakeContactStore::unifiedContactsMatching(predicate, keys, most);
    }
    platform::Contact unifiedContactWithIdentifier(
        const std::string& identifier, const std::vector<platform::ContactKey>& keys) override {
        touches.push_back("unifiedContactWithIdentifier");
        return FakeContactStore::unifiedContactWithIdentifier(identifier, keys);
    }
    void enumerateContacts(const std::vector<platform::ContactKey>& keys,
                           const std::function<bool(const platform::Contact&)>& visit) override {
        touches.push_back("enumerateContacts");
        FakeContactStore::enumerateContacts(keys, visit);
    }
};

// A profile whose three privacy-guarded apps all stand at one status, with stores that tell
// whether anything reached them.
struct GuardedProfile {
    explicit GuardedProfile(int status) {
        for (ProtectedService service : {ProtectedService::calendar, ProtectedService::reminders,
                                         ProtectedService::contacts}) {
            fakes.privacy.statuses[service] = status;
        }
    }
    PlatformContext context() {
        return {eventStore,       contactStore, fakes.privacy,
                fakes.automation, home.path(),  fakes.clock};
    }
    std::vector<std::string> touches() const {
        std::vector<std::string> all = eventStore.touches;
        all.insert(all.end(), contactStore.touches.begin(), contactStore.touches.end());
        return all;
    }

    platform::testing::ScopedHome home;
    fake::FakePlatform fakes;
    WatchedEventStore eventStore;
    WatchedContactStore contactStore;
};

// The permission a verb of an app must hold before it reads or writes anything: told by the
// app word alone, so that an entry which loses its permission is caught.
std::optional<AppleApp> guardOf(const std::string& app) {
    if (app == "calendar") return AppleApp::calendar;
    if (app == "reminders") return AppleApp::reminders;
    if (app == "contacts") return AppleApp::contacts;
    return std::nullopt;
}

// Runs one entry of the table after the checks, as the command line and tool calls do; a
// failure of any kind ends the run (what matters is what it reached).
Failure dispatchEntry(PlatformContext& context, const CommandSpec& spec) {
    std::vector<std::string> words{spec.app, spec.verb};
    if (spec.subject) words.push_back("some-id");
    const Arguments args = Arguments::parse(words);
    try {
        return failureOf(
            [&] { dispatchCommand(context, spec.app, spec.verb, args, std::nullopt); });
    } catch (const std::exception& error) {
        return {"failed", error.what()};
    }
}

TEST(CommandTable, EveryVerbOfAGuardedAppAsksBeforeItTouchesAStore) {
    const struct {
        int status;
        std::string code;
    } refusals[] = {{0, "not_asked"}, {1, "restricted"}, {2, "denied"}, {4, "write_only"}};
    for (const CommandSpec& spec : COMMAND_TABLE) {
        const std::string command = spec.app + " " + spec.verb;
        const std::optional<AppleApp> guard = guardOf(spec.app);
        for (const auto& refusal : refusals) {
            GuardedProfile profile(refusal.status);
            PlatformContext context = profile.context();
            const Failure failure = dispatchEntry(context, spec);
            EXPECT_EQ(profile.touches(), std::vector<std::string>{})
                << command << " reached a store with status " << refusal.status;
            // A prompt is shown only to an app never asked, and only for its own permission.
            EXPECT_EQ(profile.fakes.privacy.requests,
                      guard && refusal.status == 0
                          ? std::vector<ProtectedService>{protectedService(*guard)}
                          : std::vector<ProtectedService>{})
                << command;
            if (!guard) continue;
            EXPECT_EQ(failure.code, refusal.code) << command << ": " << failure.message;
            EXPECT_NE(failure.message.find(displayName(*guard)), std::string::npos)
                << command << ": " << failure.message;
        }
    }
}

TEST(CommandTable, AGrantedPromptLetsTheVerbRun) {
    GuardedProfile profile(0);
    profile.fakes.privacy.prompts[ProtectedService::reminders].answer = 3;
    PlatformContext context = profile.context();
    const Json lists = dispatchCommand(context, "reminders", "lists",
                                       Arguments::parse({"reminders", "lists"}), std::nullopt);
    EXPECT_TRUE(lists.is_array());
    EXPECT_EQ(profile.fakes.privacy.requests,
              std::vector<ProtectedService>{ProtectedService::reminders});
    EXPECT_FALSE(profile.eventStore.touches.empty());  // and then the store was read
}

// A verb added only here, by the recipe: one entry and a handler. Everything else follows.
Json calendarTally(PlatformContext& context, const Arguments& args) {
    const std::string id = args.subject("calendar id");
    const auto calendars = context.eventStore.calendars(platform::EntityType::event);
    return {{"calendar", id},
            {"calendars", calendars.size()},
            {"limit", args.limit(10, 50)},
            {"from", args.value("from").value_or("")}};
}

CommandTable tableWithTally() {
    std::vector<CommandSpec> entries = COMMAND_TABLE;
    auto after = std::find_if(entries.begin(), entries.end(), [](const CommandSpec& spec) {
        return spec.app == "calendar" && spec.verb == "delete";
    });
    entries.insert(after + 1,
                   {.app = "calendar",
                    .verb = "tally",
                    .options = {"from", "limit"},
                    .subject = "calendar id",
                    .readOnly = true,
                    .mostLimit = 50,
                    .permission = AppleApp::calendar,
                    .usage = "  olvex-apple calendar tally ID [--from WHEN] [--limit N]\n",
                    .handler = calendarTally});
    return CommandTable(entries);
}

TEST(AddingAVerb, OneEntryAndAHandlerBringTheChecksTheUsageTheModesAndTheAccess) {
    const CommandTable table = tableWithTally();

    // The usage text and the verb lists.
    const std::string& usage = table.usage();
    const size_t tally = usage.find("  olvex-apple calendar tally ID [--from WHEN] [--limit N]\n");
    ASSERT_NE(tally, std::string::npos);
    EXPECT_LT(usage.find("calendar delete ID"), tally);
    EXPECT_GT(usage.find("reminders lists"), tally);
    EXPECT_EQ(table.verbs().at("calendar").at("tally"), (OptionList{"from", "limit"}));
    EXPECT_EQ(commandTable().find("calendar", "tally"), nullptr);  // the program's is untouched

    // The check sequence.
    const struct {
        std::vector<std::string> words;
        std::string expected;
    } checks[] = {
        {{"calendar", "tallies"},
         "calendar takes create, delete, events, get, list, tally, update. See `olvex-apple "
         "help`."},
        {{"calendar", "tally", "c", "--to", "x"},
         "This command does not take --to. It takes: --from, --limit."},
        {{"calendar", "tally"}, "Give one calendar id after the command, in quotes."},
        {{"calendar", "tally", "c", "--from", "soon"},
         "--from \"soon\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
         "2026-11-18T09:30:00+01:00."},
        {{"calendar", "tally", "c", "--limit", "51"}, "--limit is a whole number from 1 to 50."},
        {{"calendar", "tally", "c", "--from", "2026-11-18", "--limit", "50"}, "(no failure)"},
    };
    for (const auto& c : checks) {
        EXPECT_EQ(testing::usageMessage([&] { checkCommand(table, Arguments::parse(c.words)); }),
                  c.expected)
            << ::testing::PrintToString(c.words);
    }

    const Arguments args = Arguments::parse({"calendar", "tally", "home", "--limit", "7"});
    auto dispatch = [&](GuardedProfile& profile, const std::optional<AppModes>& modes) {
        PlatformContext context = profile.context();
        return dispatchCommand(table, context, "calendar", "tally", args, modes);
    };

    // The modes: a reader runs in read mode, not when the app is off.
    {
        GuardedProfile profile(3);
        profile.eventStore.eventCalendars = {{"home", "Home", true, "iCloud"}};
        const Failure off = failureOf([&] {
            dispatch(profile, AppModes{{"calendar", AppMode::off}});
        });
        EXPECT_EQ(off.code, "disabled");
        EXPECT_EQ(off.message, "Apple Calendar is set to off in Settings > Connections.");
        EXPECT_TRUE(profile.touches().empty());
        EXPECT_EQ(dispatch(profile, AppModes{{"calendar", AppMode::read}}),
                  (Json{{"calendar", "home"}, {"calendars", 1}, {"limit", 7}, {"from", ""}}));
    }
    // The permission, after the mode and before the handler.
    {
        GuardedProfile profile(2);
        EXPECT_EQ(failureOf([&] {
                      dispatch(profile, AppModes{{"calendar", AppMode::off}});
                  }).code,
                  "disabled");
        const Failure denied = failureOf([&] { dispatch(profile, std::nullopt); });
        EXPECT_EQ(denied.code, "denied");
        EXPECT_EQ(denied.message,
                  "Calendar access is off. The owner turns it on in System Settings > Privacy & "
                  "Security > Calendars.");
        EXPECT_TRUE(profile.touches().empty());
    }
}

}  // namespace
}  // namespace olvex
