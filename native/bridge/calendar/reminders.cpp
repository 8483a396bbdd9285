#include "calendar/reminders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <semaphore>
#include <unordered_map>

#include "calendar/calendar_command.h"
#include "calendar/calendar_items.h"
#include "frame/failure.h"
#include "frame/record.h"
#include "frame/text.h"
#include "frame/validators.h"

namespace olvex {

using platform::DateComponents;
using platform::EntityType;
using platform::Reminder;

namespace {

// An alarm this close to the old due time is the one that due time brought.
constexpr double kDueAlarmReach = 60;

const char* kRepeatsNote =
    "This occurrence is done. The reminder repeats, so it now shows its next due date.";

// Fetches with the store's completion handler and waits for it: the handler may run on any
// thread, so the result travels in a box guarded by the semaphore's signal.
platform::FetchedReminders fetchAndWait(platform::EventStore& store,
                                        const platform::ReminderQuery& query) {
    struct Box {
        platform::FetchedReminders reminders;
        std::counting_semaphore<> delivered{0};
    };
    auto box = std::make_shared<Box>();
    store.fetchReminders(query, [box](platform::FetchedReminders found) {
        box->reminders = std::move(found);
        box->delivered.release();
    });
    box->delivered.acquire();
    if (!box->reminders) box->reminders = std::make_shared<const std::vector<Reminder>>();
    return std::move(box->reminders);
}

// Notes a field the command sets, for a save that applies only those.
void mark(Reminder& reminder, platform::ItemField field) {
    if (reminder.changed) reminder.changed->add(field);
}

void setCompleted(Reminder& reminder, bool completed) {
    // As EventKit's setter does: completing stamps the time, reopening clears it; a reminder
    // completed again keeps the time it was first done.
    if (completed && !reminder.completed) reminder.completionDate = now();
    if (!completed) reminder.completionDate.reset();
    reminder.completed = completed;
    mark(reminder, platform::ItemField::completed);
}

// The due instants of a listing, each resolved once: reminders share their due days, and
// resolving one through the calendar costs far more than finding it again.
class DueInstants {
  public:
    std::optional<Instant> of(const std::optional<DateComponents>& components) {
        if (!components) return std::nullopt;
        // The key views the components' zone: they outlive the listing's lookups.
        const Key key{{components->year.value_or(0), components->month.value_or(0),
                       components->day.value_or(0), components->hour.value_or(0),
                       components->minute.value_or(0), components->second.value_or(0)},
                      components->year && components->month && components->day,
                      components->timeZone.has_value(),
                      components->timeZone ? std::string_view(*components->timeZone) : ""};
        auto known = resolved_.find(key);
        if (known != resolved_.end()) return known->second;
        std::optional<Instant> due = dueInstant(components);
        resolved_.emplace(key, due);
        return due;
    }

  private:
    struct Key {
        std::array<int, 6> fields;
        bool whole;  // year, month and day present
        bool zoned;
        std::string_view zone;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            size_t h = k.whole * 2 + k.zoned;
            for (int f : k.fields) h = h * 1000003 + static_cast<unsigned>(f);
            return h ^ std::hash<std::string_view>()(k.zone);
        }
    };
    std::unordered_map<Key, std::optional<Instant>, Hash> resolved_;
};

}  // namespace

std::string priorityWord(int priority) {
    if (priority >= 1 && priority <= 4) return "high";
    if (priority == 5) return "medium";
    if (priority > 5) return "low";
    return "none";
}

std::optional<Instant> dueInstant(const std::optional<DateComponents>& components) {
    if (!components || !components->year || !components->month || !components->day) {
        return std::nullopt;
    }
    const WallTime wall{*components->year,
                        *components->month,
                        *components->day,
                        components->hour.value_or(0),
                        components->minute.value_or(0),
                        components->second.value_or(0)};
    return resolveWallTime(wall, components->timeZone);
}

std::optional<std::string> dueText(const std::optional<DateComponents>& components) {
    const std::optional<Instant> due = dueInstant(components);
    if (!due) return std::nullopt;
    return components->hour ? stamp(*due) : day(*due);
}

DateComponents dueComponents(const Moment& due) {
    const WallTime wall = wallTime(due.date);
    DateComponents components{.year = wall.year, .month = wall.month, .day = wall.day};
    if (!due.dayOnly) {
        components.hour = wall.hour;
        components.minute = wall.minute;
        components.timeZone = currentTimeZoneID();
    }
    return components;
}

Json reminderRecord(const Reminder& reminder) {
    Json record = {{"id", reminder.calendarItemIdentifier},
                   {"title", reminder.title.value_or("")},
                   {"list", reminder.calendar ? reminder.calendar->title : ""},
                   {"completed", reminder.completed}};
    put(record, "due", dueText(reminder.dueDateComponents));
    if (reminder.completionDate) record["completed_at"] = stamp(*reminder.completionDate);
    if (reminder.priority != 0) record["priority"] = priorityWord(reminder.priority);
    put(record, "notes", reminder.notes);
    put(record, "url", reminder.url);
    put(record, "repeats", repeatWord(reminder.recurrenceRules));
    return record;
}

Reminder findReminder(platform::EventStore& store, const std::string& id) {
    std::optional<platform::CalendarItem> item = store.calendarItemWithIdentifier(id);
    if (item) {
        if (auto* reminder = std::get_if<Reminder>(&*item)) return std::move(*reminder);
    }
    throw Failure{"not_found",
                  "No reminder has this id. Search again with `olvex-apple reminders list` and "
                  "use the id it returns."};
}

void applyReminderFields(platform::EventStore& store, Reminder& reminder, const Arguments& args) {
    using platform::ItemField;
    if (auto title = args.value("title")) {
        if (title->empty()) throw usageFailure("--title cannot be empty.");
        reminder.title = *title;
        mark(reminder, ItemField::title);
    }
    if (auto notes = args.value("notes")) {
        reminder.notes = presentUnlessEmpty(*notes);
        mark(reminder, ItemField::notes);
    }
    if (auto url = args.value("url")) {
        reminder.url = linkUnlessEmpty(*url);
        mark(reminder, ItemField::url);
    }
    if (auto id = args.value("list")) {
        reminder.calendar = targetCalendar(store, id, EntityType::reminder);
        mark(reminder, ItemField::calendar);
    }
    if (auto word = args.value("priority")) {
        reminder.priority = priority(*word);
        mark(reminder, ItemField::priority);
    }
    if (auto due = args.value("due")) {
        // Parse before touching anything, so a bad value leaves the reminder as it was.
        std::optional<Moment> moment;
        if (!due->empty()) moment = parseMoment(*due, "due");
        if (const std::optional<Instant> old = dueInstant(reminder.dueDateComponents)) {
            std::erase_if(reminder.alarms, [&](const platform::Alarm& alarm) {
                return alarm.absoluteDate && std::fabs(*alarm.absoluteDate - *old) < kDueAlarmReach;
            });
        }
        reminder.dueDateComponents.reset();
        if (moment) {
            reminder.dueDateComponents = dueComponents(*moment);
            if (!moment->dayOnly) reminder.alarms.push_back({.absoluteDate = moment->date});
        }
        mark(reminder, ItemField::due);
        mark(reminder, ItemField::alarms);
    }
}

Json remindersLists(PlatformContext& context, const Arguments&) {
    return calendarList(context.eventStore, EntityType::reminder);
}

Json remindersList(PlatformContext& context, const Arguments& args) {
    const int64_t limit = args.limit(50, 500);
    platform::ReminderQuery query;
    query.calendars = calendars(context.eventStore, args.values("list"), EntityType::reminder);
    std::optional<Instant> dueLimit;
    if (auto text = args.value("due-before")) {
        const Moment before = parseMoment(*text, "due-before");
        // A bare day counts whole.
        dueLimit = before.dayOnly ? nextLocalDay(before.date) : before.date;
    }
    query.completed = args.flag("completed");
    const platform::FetchedReminders fetched = fetchAndWait(context.eventStore, query);

    struct Kept {
        const Reminder* reminder;
        std::optional<Instant> due;
        std::string_view titleKey;  // the title, or its composed form in `composed`
    };
    std::deque<std::string> composed;
    const std::optional<std::string> text = args.value("query");
    // The query is folded once, not once a reminder.
    std::optional<FoldedQuery> folded;
    if (text && !text->empty()) folded.emplace(*text);
    auto found = [&](const std::optional<std::string>& field) {
        return field && folded->foundIn(*field);
    };
    DueInstants dues;
    std::vector<Kept> kept;
    kept.reserve(fetched->size());
    for (const auto& reminder : *fetched) {
        if (folded && !found(reminder.title) && !found(reminder.notes)) continue;
        std::optional<Instant> due = dues.of(reminder.dueDateComponents);
        if (dueLimit && !(due && *due < *dueLimit)) continue;
        std::string_view title = reminder.title ? std::string_view(*reminder.title) : "";
        // Plain ASCII is composed already.
        if (!std::all_of(title.begin(), title.end(), [](char c) { return (c & 0x80) == 0; })) {
            std::string nfc = toNFC(title);
            if (nfc != title) title = composed.emplace_back(std::move(nfc));
        }
        kept.push_back({&reminder, due, title});
    }
    // Only the first `limit` are printed: they are chosen and put in order, the file order
    // breaking the last ties as a stable sort would.
    std::vector<uint32_t> order(kept.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t shown = std::min(kept.size(), static_cast<size_t>(limit));
    std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(shown), order.end(),
                      [&](uint32_t i, uint32_t j) {
                          const Kept &a = kept[i], &b = kept[j];
                          if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
                          if (a.due && *a.due != *b.due) return *a.due < *b.due;
                          if (a.titleKey != b.titleKey) return a.titleKey < b.titleKey;
                          return i < j;
                      });

    Json records = Json::array();
    for (size_t i = 0; i < shown; ++i) records.push_back(reminderRecord(*kept[order[i]].reminder));
    return Json{{"reminders", std::move(records)}, {"more", kept.size() > shown}};
}

Json remindersGet(PlatformContext& context, const Arguments& args) {
    return reminderRecord(findReminder(context.eventStore, args.subject("reminder id")));
}

Json remindersCreate(PlatformContext& context, const Arguments& args) {
    platform::EventStore& store = context.eventStore;
    Reminder reminder = store.newReminder();
    reminder.calendar = targetCalendar(store, args.value("list"), EntityType::reminder);
    args.required("title");
    applyReminderFields(store, reminder, args);
    if (auto word = args.value("repeat")) {
        if (!reminder.dueDateComponents) throw usageFailure("A repeating reminder needs --due.");
        reminder.recurrenceRules.push_back(recurrenceRule(*word));
    }
    store.saveReminder(reminder);
    return reminderRecord(reminder);
}

Json remindersUpdate(PlatformContext& context, const Arguments& args) {
    Reminder reminder = findReminder(context.eventStore, args.subject("reminder id"));
    // The save writes what the command names into the reminder as the file holds it then.
    reminder.changed.emplace();
    applyReminderFields(context.eventStore, reminder, args);
    context.eventStore.saveReminder(reminder);
    return reminderRecord(reminder);
}

Json remindersComplete(PlatformContext& context, const Arguments& args) {
    Reminder reminder = findReminder(context.eventStore, args.subject("reminder id"));
    const bool undo = args.flag("undo");
    reminder.changed.emplace();
    setCompleted(reminder, !undo);
    context.eventStore.saveReminder(reminder);
    Json record = reminderRecord(reminder);
    // The store moves a repeating reminder on to its next occurrence and leaves it open.
    if (!undo && !reminder.completed) record["note"] = kRepeatsNote;
    return record;
}

Json remindersDelete(PlatformContext& context, const Arguments& args) {
    const std::string subject = args.subject("reminder id");
    const Reminder reminder = findReminder(context.eventStore, subject);
    const std::string title = reminder.title.value_or("");
    context.eventStore.removeReminder(reminder);
    return Json{{"deleted", subject}, {"title", title}};
}

}  // namespace olvex
