#include "platform/linux/calendar_store/ical_expansion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "platform/linux/calendar_store/ical_internal.h"

// Expanding a series into its occurrences within a window, within a budget of work.
namespace olvex::platform::ical {
namespace {

// A call of libical's iterator costs more than a step of ours, so it counts as several.
constexpr long kIteratorCallSteps = 5;
// How far before the window a rule stepped in wall time is taken up again: more than any change
// of a zone's offset, so that no instance of the window is missed. (The finer rules step in
// elapsed time and need none.)
constexpr double kResumeMargin = 3 * 3600;

double resumeMargin(const icalrecurrencetype& rule) {
    return rule.freq < ICAL_DAILY_RECURRENCE ? 0 : kResumeMargin;
}

struct IteratorFree {
    void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// Visits a rule's instances (wall times of DTSTART's zone, with their instants) before `until`
// in order, while visit returns true and steps remain. A rule that does not count its instances
// is taken up shortly before `resume` rather than at DTSTART, on its own instants.
void eachInstance(const icalrecurrencetype& rule, const EventShape& shape,
                  std::optional<StoreInstant> resume, StoreInstant until, long& steps,
                  const WalkVisit& visit) {
    icaltimetype first = shape.start.time;
    first.zone = shape.start.zone.zone;
    if (neverOccurs(rule, first)) return;
    std::optional<StoreInstant> ruleEnd;
    if (!icaltime_is_null_time(rule.until)) {
        icaltimetype last = rule.until;
        // A series of days that ends at a time (Exchange writes midnight after the last day, in
        // UTC) ends on the day written, as libical and khal read it.
        if (first.is_date && !last.is_date) {
            last.is_date = 1;
            last.hour = last.minute = last.second = 0;
        }
        ruleEnd = instantOf(last, shape.start.zone);
    }
    // Rules stepped in elapsed time rise with every instance; in wall time an instance moved
    // forward out of a gap in the clocks may come after a later one, so those are stepped on
    // to the walk's end.
    bool rising = rule.freq < ICAL_DAILY_RECURRENCE;
    auto take = [&](const icaltimetype& t, StoreInstant at) {
        if (at >= until) return !rising;
        return !(ruleEnd && at > *ruleEnd) && visit(t, at);
    };
    // Resuming pays only when the window lies well after DTSTART.
    StoreInstant start = instantOf(first, shape.start.zone);
    double margin = resumeMargin(rule);
    bool resumed = resume && rule.count <= 0 && *resume - margin > start;
    if (walksItself(rule)) {
        int n = 0;
        walkRule(rule, shape, resumed ? *resume - margin : start, until + kResumeMargin, steps,
                 [&](const icaltimetype& t, StoreInstant at) {
                     return !(rule.count > 0 && n++ >= rule.count) && take(t, at);
                 });
        return;
    }
    // libical refuses what a frequency does not allow (BYWEEKNO in a monthly rule, ...); such a
    // rule has no instances.
    Iterator it(icalrecur_iterator_new(rule, first));
    if (!it) return;
    if (resumed) {
        icaltimetype lower = wallOf(*resume - margin, shape.start.zone, shape.allDay);
        lower.zone = first.zone;
        if (!icalrecur_iterator_set_start(it.get(), lower)) return;
    }
    while (steps >= kIteratorCallSteps) {
        steps -= kIteratorCallSteps;
        icaltimetype t = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(t) || !take(t, instantOf(t, shape.start.zone))) return;
    }
}

}  // namespace

Starts seriesStarts(icalcomponent* calendar, icalcomponent* master, const EventShape& shape,
                    StoreInstant from, StoreInstant until, size_t most, ExpansionBudget* budget) {
    ExpansionBudget own;
    if (!budget) budget = &own;
    long steps = std::min(kSeriesSteps, budget->steps);
    long allowed = steps;
    Starts starts;
    icaltimetype first = shape.start.time;
    first.zone = shape.start.zone.zone;
    bool hasRule = false;
    auto byInstant = [](const auto& a, const auto& b) { return a.second < b.second; };
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE) continue;
        hasRule = true;
        // Only the earliest `most` of all rules together are kept: a rule stops at the last of
        // them, and what the rules gave is cut back to `most` after each.
        StoreInstant stop = starts.size() >= most ? starts.back().second : until;
        size_t taken = 0;
        eachInstance(rule, shape, from, stop, steps, [&](const icaltimetype& t, StoreInstant at) {
            if (at >= from) {
                starts.emplace_back(t, at);
                ++taken;
            }
            return taken < most;
        });
        std::stable_sort(starts.begin(), starts.end(), byInstant);
        starts.erase(std::unique(starts.begin(), starts.end(),
                                 [](const auto& a, const auto& b) { return a.second == b.second; }),
                     starts.end());
        if (starts.size() > most) starts.resize(most);
    }
    budget->steps -= allowed - steps;
    if (!hasRule) starts.emplace_back(first, instantOf(first, shape.start.zone));
    std::erase_if(starts, [&](const auto& s) { return s.second < from || s.second >= until; });
    auto addDate = [&](const When& when) {
        StoreInstant at = instantOf(when.time, when.zone);
        if (at >= from && at < until && starts.size() < 2 * kMaxOccurrences) {
            starts.emplace_back(wallOf(at, shape.start.zone, shape.allDay), at);
        }
    };
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (auto when = whenOf(calendar, p)) addDate(*when);
    }
    // The values of long lines beyond libical's: only those whose day, as written, lies within
    // two days of the window (any offset) are read further.
    auto day = [](StoreInstant at) {
        return static_cast<long>(std::clamp(std::floor((at + kReferenceUnix) / 86400), -1e9, 1e9));
    };
    const long firstDay = day(from) - 2, lastDay = day(until) + 2;
    eachFurtherDate(calendar, master, ICAL_RDATE_PROPERTY, firstDay, lastDay, addDate);
    std::set<StoreInstant> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        if (auto when = whenOf(calendar, p)) excluded.insert(instantOf(when->time, when->zone));
    }
    eachFurtherDate(calendar, master, ICAL_EXDATE_PROPERTY, firstDay, lastDay,
                    [&](const When& when) { excluded.insert(instantOf(when.time, when.zone)); });
    std::stable_sort(starts.begin(), starts.end(), byInstant);
    std::set<StoreInstant> seen;
    std::erase_if(starts, [&](const auto& s) {
        return excluded.count(s.second) || !seen.insert(s.second).second;
    });
    return starts;
}

int instancesBefore(const EventShape& shape, const icalrecurrencetype& rule, StoreInstant until) {
    long steps = kSeriesSteps;
    int n = 0;
    eachInstance(rule, shape, std::nullopt, until, steps, [&](const icaltimetype&, StoreInstant) {
        ++n;
        return true;
    });
    return n;
}

}  // namespace olvex::platform::ical
