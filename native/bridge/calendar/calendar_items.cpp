#include "calendar/calendar_items.h"

#include <algorithm>

#include "frame/failure.h"
#include "frame/record.h"
#include "frame/text.h"
#include "frame/validators.h"
#include "time/moment.h"

namespace olvex {

using platform::CalendarInfo;
using platform::EntityType;

namespace {

const char* noun(EntityType type) {
    return type == EntityType::event ? "calendar" : "list";
}

const char* listCommand(EntityType type) {
    return type == EntityType::event ? "`olvex-apple calendar list`"
                                     : "`olvex-apple reminders lists`";
}

// The one calendar an id names, or none; a short name that several calendars share is a
// mistake of the caller's, who is told the ids to choose from.
std::optional<CalendarInfo> calendarWithID(platform::EventStore& store, const std::string& id,
                                           EntityType type) {
    std::vector<CalendarInfo> named = store.calendarsNamed(id, type);
    if (named.empty()) return std::nullopt;
    if (named.size() > 1) {
        std::string ids;
        for (const auto& calendar : named) ids += (ids.empty() ? "" : ", ") + calendar.identifier;
        throw usageFailure("Several " +
                           std::string(type == EntityType::event ? "calendars" : "lists") +
                           " have the name " + id + ": " + ids + ". Use one of these ids.");
    }
    return std::move(named.front());
}

std::optional<CalendarInfo> defaultCalendar(platform::EventStore& store, EntityType type) {
    return type == EntityType::event ? store.defaultCalendarForNewEvents()
                                     : store.defaultCalendarForNewReminders();
}

std::string frequencyWord(int frequency) {
    switch (frequency) {
        case 0:
            return "daily";
        case 1:
            return "weekly";
        case 2:
            return "monthly";
        case 3:
            return "yearly";
        default:
            return "custom";
    }
}

}  // namespace

std::optional<std::string> repeatWord(const std::vector<platform::RecurrenceRule>& rules) {
    if (rules.empty()) return std::nullopt;
    const platform::RecurrenceRule& rule = rules.front();
    std::string words = frequencyWord(rule.frequency);
    if (rule.interval != 1) words = "every " + std::to_string(rule.interval) + ", " + words;
    const bool restricted = !rule.daysOfTheWeek.empty() || !rule.daysOfTheMonth.empty() ||
                            !rule.daysOfTheYear.empty() || !rule.weeksOfTheYear.empty() ||
                            !rule.monthsOfTheYear.empty() || !rule.setPositions.empty();
    if (restricted || rules.size() > 1) words += ", custom";
    if (rule.recurrenceEnd) {
        if (rule.recurrenceEnd->endDate)
            return words + ", until " + day(*rule.recurrenceEnd->endDate);
        if (rule.recurrenceEnd->occurrenceCount > 0)
            words += ", " + std::to_string(rule.recurrenceEnd->occurrenceCount) + " times";
    }
    return words;
}

platform::RecurrenceRule recurrenceRule(const std::string& repeatWord) {
    const RepeatRule rule = repeatRule(repeatWord);
    return {.frequency = static_cast<int>(rule.frequency), .interval = rule.interval};
}

std::optional<std::string> presentUnlessEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> linkUnlessEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return fullLink(text);
}

CalendarInfo targetCalendar(platform::EventStore& store, const std::optional<std::string>& id,
                            EntityType type) {
    std::optional<CalendarInfo> candidate = defaultCalendar(store, type);
    if (id) {
        candidate = calendarWithID(store, *id, type);
        if (!candidate) {
            throw Failure{"not_found", "No " + std::string(noun(type)) + " has the id " + *id +
                                           ". Take one from " + listCommand(type) + "."};
        }
    } else if (!candidate) {
        throw Failure{"not_found", "This Mac has no default " + std::string(noun(type)) +
                                       ". Name one from " + listCommand(type) + "."};
    }
    if (!candidate->allowsContentModifications) {
        throw Failure{"read_only", "The " + std::string(noun(type)) + " \"" + candidate->title +
                                       "\" is read-only. Pick another one."};
    }
    return *candidate;
}

std::optional<std::vector<CalendarInfo>> calendars(platform::EventStore& store,
                                                   const std::vector<std::string>& ids,
                                                   EntityType type) {
    if (ids.empty()) return std::nullopt;
    std::vector<CalendarInfo> named;
    for (const auto& id : ids) {
        std::optional<CalendarInfo> calendar = calendarWithID(store, id, type);
        if (!calendar) {
            throw Failure{"not_found", "Nothing has the id " + id + ". Take one from " +
                                           listCommand(type) + "."};
        }
        named.push_back(std::move(*calendar));
    }
    return named;
}

Json calendarRecord(const CalendarInfo& calendar, bool isDefault) {
    Json record = {{"id", calendar.identifier},
                   {"title", calendar.title},
                   {"writable", calendar.allowsContentModifications},
                   {"default", isDefault}};
    put(record, "account", calendar.sourceTitle);
    return record;
}

Json calendarList(platform::EventStore& store, EntityType type) {
    const std::optional<CalendarInfo> fallback = defaultCalendar(store, type);
    std::vector<CalendarInfo> all = store.calendars(type);
    std::vector<std::pair<std::string, const CalendarInfo*>> keyed;
    keyed.reserve(all.size());
    // Titles order by their canonical (NFC) form, whose UTF-8 byte order is the order of
    // Unicode scalar values (so case-sensitive: every capital Latin letter first).
    for (const auto& calendar : all) keyed.emplace_back(toNFC(calendar.title), &calendar);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json records = Json::array();
    for (const auto& [key, calendar] : keyed) {
        records.push_back(
            calendarRecord(*calendar, fallback && calendar->identifier == fallback->identifier));
    }
    return records;
}

}  // namespace olvex
