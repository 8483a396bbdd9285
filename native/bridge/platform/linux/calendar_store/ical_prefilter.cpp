#include "platform/linux/calendar_store/ical_prefilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/item_cache/summary_cache.h"
#include "time/civil.h"

// A look at a file's text that rules out, without parsing, files that hold nothing in a window.
// It reads the content lines as the parser does (unfolded, names in any case) and gives up,
// answering "may overlap", on anything it does not fully understand.
namespace olvex::platform::ical {
namespace {

constexpr long kNever = std::numeric_limits<long>::max() / 4;  // a rule without a known end
constexpr long kFirstGregorianDay = -135140;                   // 1600-01-01

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view upper) {
    auto at = std::search(text.begin(), text.end(), upper.begin(), upper.end(), [](char a, char b) {
        return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
    });
    return at != text.end();
}

std::optional<long> numberOf(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

struct Day {
    long number = 0;  // days since 1970-01-01
    long monthDay = 0;
    long month = 0;
};

// yyyymmdd[Thhmmss[Z]], a valid date; absent otherwise. The parser takes any two digits for
// the hour, minute and second (T990000 is 99 hours after midnight), so the day is the one the
// time reaches.
std::optional<Day> dayOf(std::string_view value) {
    if (value.size() != 8 && value.size() != 15 && value.size() != 16) return std::nullopt;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        bool digit = c >= '0' && c <= '9';
        if (i == 8 ? (c != 'T' && c != 't') : i == 15 ? (c != 'Z' && c != 'z') : !digit)
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t n) {
        long v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (value[i] - '0');
        return v;
    };
    long y = number(0, 4), m = number(4, 2), d = number(6, 2);
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > lengths[m - 1]) return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap) return std::nullopt;
    long seconds = value.size() > 8 ? number(9, 2) * 3600 + number(11, 2) * 60 + number(13, 2) : 0;
    return Day{static_cast<long>(daysFromCivil(y, m, d)) + seconds / 86400, d, m};
}

// The size of a UTC offset (TZOFFSETFROM, TZOFFSETTO: +hhmm[ss]) in seconds, which the parser
// takes with any two digits for the hours and minutes (+9900 is 99 hours); absent otherwise.
std::optional<long> offsetSize(std::string_view value) {
    if ((value.size() != 5 && value.size() != 7) || (value[0] != '+' && value[0] != '-'))
        return std::nullopt;
    auto digits = numberOf(value.substr(1));
    if (!digits) return std::nullopt;
    long v = *digits;
    return value.size() == 7 ? v / 10000 * 3600 + v / 100 % 100 * 60 + v % 100
                             : v / 100 * 3600 + v % 100 * 60;
}

// Calls part(key, value) for each NAME=VALUE part of a rule's text, in order, until it returns
// false; false when it did, or when a part has no "=".
template <class Part>
bool forEachRulePart(std::string_view rule, const Part& part) {
    while (!rule.empty()) {
        size_t semicolon = rule.find(';');
        std::string_view one = rule.substr(0, semicolon);
        rule =
            semicolon == std::string_view::npos ? std::string_view() : rule.substr(semicolon + 1);
        size_t equals = one.find('=');
        if (equals == std::string_view::npos) return false;
        if (!part(one.substr(0, equals), one.substr(equals + 1))) return false;
    }
    return true;
}

// How many days after DTSTART a rule's last instance starts at the latest: from UNTIL, or
// from COUNT where the rule's own walk reaches it (DTSTART's wall time read as UTC: the margin
// of the screen covers any offset). kNever when unknown.
long ruleReach(std::string_view rule, const Day& start, std::string_view startValue) {
    std::optional<long> until, count;
    const bool read = forEachRulePart(rule, [&](std::string_view key, std::string_view value) {
        if (sameName(key, "UNTIL")) {
            auto day = dayOf(value);
            if (!day) return false;
            until = day->number - start.number;
        } else if (sameName(key, "COUNT")) {
            count = numberOf(value);
            if (!count) return false;
        }
        return true;
    });
    if (!read) return kNever;
    std::optional<long> byCount;
    if (count) {
        icalrecurrencetype r = icalrecurrencetype_from_string(std::string(rule).c_str());
        if (r.freq != ICAL_NO_RECURRENCE) byCount = countedReachDays(r, startValue);
        // Two days more: room for a wall time moved out of a gap in the clocks.
        if (byCount) *byCount += 2;
    }
    // With both (which the standard forbids), the rule may be read by either.
    if (until && count) return byCount ? std::max(*until, *byCount) : kNever;
    if (until) return *until;
    return byCount ? *byCount : kNever;
}

// What the screen learns of one VEVENT from its own lines.
struct Seen {
    int starts = 0, ends = 0;
    std::optional<Day> start;
    std::string startValue;  // DTSTART's value as written
    std::optional<long> end, recurrence;
    std::vector<std::string> rules;
    bool unsure = false;
    bool startOverflows = false;  // DTSTART's time of day reaches a later day (T990000)
};

// One content line: NAME[;params]:value, with quoted parameter values that may hold ':'.
struct Line {
    std::string_view name, params, value;
};

std::optional<Line> split(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t nameEnd = line.find_first_of(";:");
    if (nameEnd == std::string_view::npos) return std::nullopt;
    size_t at = nameEnd;
    bool quoted = false;
    for (; at < line.size(); ++at) {
        if (line[at] == '"') quoted = !quoted;
        if (line[at] == ':' && !quoted) break;
    }
    if (at == line.size()) return std::nullopt;
    return Line{line.substr(0, nameEnd), line.substr(nameEnd, at - nameEnd), line.substr(at + 1)};
}

// How a plain daily or weekly rule repeats on the calendar: every `step` days from DTSTART, or
// (a weekly rule of every week with weekday names) on the weekdays it names. None for any other
// rule: then only the span tells.
DayPeriod periodOf(std::string_view rule, long length) {
    DayPeriod period{0, 0, length};
    std::string_view freq;
    long interval = 1;
    int weekdays = 0;
    const bool read = forEachRulePart(rule, [&](std::string_view key, std::string_view value) {
        if (sameName(key, "FREQ")) {
            freq = value;
        } else if (sameName(key, "INTERVAL")) {
            auto n = numberOf(value);
            if (!n || *n == 0 || *n > 1000) return false;
            interval = *n;
        } else if (sameName(key, "BYDAY")) {
            static constexpr std::string_view names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
            for (size_t i = 0; i < value.size(); i += 3) {
                std::string_view name = value.substr(i, 2);
                if (i + 2 < value.size() && value[i + 2] != ',') return false;
                int day = -1;
                for (int d = 0; d < 7; ++d) {
                    if (sameName(name, names[d])) day = d;
                }
                if (day < 0) return false;
                weekdays |= 1 << day;
            }
            if (weekdays == 0) return false;
        } else if (!sameName(key, "COUNT") && !sameName(key, "UNTIL") && !sameName(key, "WKST")) {
            return false;
        }
        return true;
    });
    if (!read) return {};
    if (sameName(freq, "DAILY") && weekdays == 0) {
        period.step = interval;
    } else if (sameName(freq, "WEEKLY") && weekdays == 0) {
        period.step = 7 * interval;
    } else if (sameName(freq, "WEEKLY") && interval == 1) {
        period.step = 1;
        period.weekdays = weekdays;
    } else {
        return {};
    }
    return period;
}

// The span of days a VEVENT's occurrences can touch, or absent when the screen cannot tell.
std::optional<std::pair<long, long>> spanOf(const Seen& e) {
    if (e.unsure || e.starts != 1 || e.ends > 1 || !e.start) return std::nullopt;
    if (e.recurrence && !e.rules.empty()) return std::nullopt;
    long first = e.start->number;
    long length = e.end ? std::max(0L, *e.end - first) : 1;  // no end: a moment, or one day
    long reach = 0;
    for (const auto& rule : e.rules)
        reach = std::max(reach, ruleReach(rule, *e.start, e.startValue));
    long last = reach >= kNever ? kNever : first + reach + length;
    if (e.recurrence) {
        // An override: where it now is, and the occurrence it stands for.
        first = std::min(first, *e.recurrence);
        last = std::max(last, *e.recurrence + 1);
    }
    return std::pair{first, last};
}

}  // namespace

std::optional<DaySpans> eventSpans(std::string_view text, EventUids* uids,
                                   std::vector<DayPeriod>* periods) {
    if (uids) uids->emplace();
    if (periods) periods->clear();
    std::vector<Seen> events;
    std::vector<std::string> open;  // the components the current line is in, innermost last
    std::optional<size_t> current;  // the VEVENT whose own lines these are
    std::vector<std::optional<size_t>> owners;
    long largestOffset = 0;  // of the time zones the object defines, in seconds
    std::string unfolded;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view raw = text.substr(at, next - at);
        // A folded line continues on the lines that start with a space or a tab.
        if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            unfolded.clear();
            while (true) {
                std::string_view piece = raw;
                while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
                    piece.remove_suffix(1);
                unfolded += piece;
                if (next >= text.size() || (text[next] != ' ' && text[next] != '\t')) break;
                at = next + 1;
                eol = text.find('\n', at);
                next = eol == std::string_view::npos ? text.size() : eol + 1;
                raw = text.substr(at, next - at);
            }
            raw = unfolded;
        } else {
            while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
        }
        at = next;
        if (raw.empty()) continue;
        auto line = split(raw);
        if (!line) {
            if (current) return std::nullopt;  // a line the parser may read otherwise
            continue;
        }
        if (sameName(line->name, "BEGIN")) {
            std::string name(line->value);
            for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            owners.push_back(current);
            if (name == "VEVENT") {
                current = events.size();
                events.emplace_back();
            } else {
                current.reset();
            }
            open.push_back(std::move(name));
            continue;
        }
        if (sameName(line->name, "END")) {
            if (open.empty() || !sameName(line->value, open.back())) return std::nullopt;
            open.pop_back();
            current = owners.back();
            owners.pop_back();
            continue;
        }
        if (sameName(line->name, "TZOFFSETFROM") || sameName(line->name, "TZOFFSETTO")) {
            auto size = offsetSize(line->value);
            if (!size) return std::nullopt;
            largestOffset = std::max(largestOffset, *size);
        }
        if (!current) continue;
        // A name of other characters than letters, digits and '-' may be read otherwise by the
        // parser, a UID among them: the UIDs are left untold.
        if (uids && *uids && !std::all_of(line->name.begin(), line->name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-';
            })) {
            uids->reset();
        }
        Seen& e = events[*current];
        if (sameName(line->name, "DTSTART")) {
            ++e.starts;
            e.start = dayOf(line->value);
            e.startOverflows =
                e.start && e.start->number != dayOf(line->value.substr(0, 8))->number;
            e.startValue = std::string(line->value);
            if (!e.start) e.unsure = true;
        } else if (sameName(line->name, "DTEND")) {
            ++e.ends;
            auto day = dayOf(line->value);
            if (day) e.end = day->number;
            e.unsure = e.unsure || !day;
        } else if (sameName(line->name, "RRULE")) {
            e.rules.emplace_back(line->value);
        } else if (sameName(line->name, "RECURRENCE-ID")) {
            auto day = dayOf(line->value);
            if (day && !e.recurrence) e.recurrence = day->number;
            e.unsure = e.unsure || !day || containsIgnoringCase(line->params, "RANGE");
        } else if (sameName(line->name, "RDATE") || sameName(line->name, "DURATION")) {
            e.unsure = true;
        } else if (sameName(line->name, "UID") && uids && *uids) {
            // The parser unescapes a text and may read control characters otherwise: a UID
            // that holds any is left untold.
            auto unlike = [](char c) {
                return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
            };
            if (std::any_of(line->value.begin(), line->value.end(), unlike)) {
                uids->reset();
            } else if (std::find((*uids)->begin(), (*uids)->end(), line->value) == (*uids)->end()) {
                (*uids)->emplace_back(line->value);
            }
        }
    }
    if (!open.empty()) return std::nullopt;
    // No VEVENT line the parser would see; anything else that looks like one is left to it.
    if (events.empty() && containsIgnoringCase(text, "VEVENT")) return std::nullopt;
    // The window's margin covers offsets of up to a day; a zone of larger ones (which the
    // parser takes, up to +9959) moves its times by more days, which widen the spans.
    const long widen = largestOffset > 86400 ? (largestOffset + 86399) / 86400 - 1 : 0;
    DaySpans spans;
    for (const auto& e : events) {
        auto span = spanOf(e);
        if (!span) return std::nullopt;
        if (span->second < kNever) span->second += widen;
        span->first -= widen;
        spans.push_back(*span);
        if (periods) {
            // Instances fall on the rule's days only while DTSTART's time stays within its day
            // and no zone moves them by more than a day.
            long length = e.end ? std::max(0L, *e.end - e.start->number) : 1;
            bool plain = e.rules.size() == 1 && !e.recurrence && !e.startOverflows && widen == 0;
            periods->push_back(plain ? periodOf(e.rules[0], length) : DayPeriod{});
        }
    }
    return spans;
}

bool spansMayOverlap(const std::optional<DaySpans>& spans, StoreInstant start, StoreInstant end) {
    if (!spans) return true;
    // Two days of margin on each side cover every UTC offset and the end day's own length.
    auto dayNumber = [](double instant) {
        double day = std::floor((instant + kReferenceUnix) / 86400);
        return static_cast<long>(std::clamp(day, -1e15, 1e15));
    };
    long windowFirst = dayNumber(start) - 2, windowLast = dayNumber(end) + 2;
    return std::any_of(spans->begin(), spans->end(), [&](const auto& span) {
        return span.first <= windowLast && span.second >= windowFirst;
    });
}

std::optional<StoreInstant> earliestStart(const DaySpans& spans,
                                          const std::vector<DayPeriod>& periods, StoreInstant start,
                                          StoreInstant end) {
    auto dayNumber = [](double instant) {
        double day = std::floor((instant + kReferenceUnix) / 86400);
        return static_cast<long>(std::clamp(day, -1e15, 1e15));
    };
    const long startDay = dayNumber(start);
    long windowFirst = startDay - 2, windowLast = dayNumber(end) + 2;
    std::optional<long> first;
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& span = spans[i];
        if (span.first > windowLast || span.second < windowFirst) continue;
        // Before the Gregorian calendar the zone library counts days otherwise: no bound.
        if (span.first < kFirstGregorianDay) return -std::numeric_limits<StoreInstant>::infinity();
        long day = span.first;
        const DayPeriod period = i < periods.size() ? periods[i] : DayPeriod{};
        // The first instance that may still overlap the window: one on a day d ends before
        // d + length + 1 days and 14 hours (UTC offsets run from -12 to +14 hours), so none
        // before startDay - length - 1 reaches the window's start.
        long from = startDay - period.length - 1;
        if (period.step > 0 && day < from) {
            day += (from - day + period.step - 1) / period.step * period.step;
            if (period.weekdays != 0) {
                // 1970-01-01 was a Thursday (4, counting from Sunday).
                auto weekday = [](long n) { return static_cast<int>(((n + 4) % 7 + 7) % 7); };
                while (!(period.weekdays & (1 << weekday(day)))) ++day;
            }
        }
        first = std::min(first.value_or(day), day);
    }
    if (!first) return std::nullopt;
    // An instance on day d starts no earlier than 14 hours before d begins in UTC.
    return static_cast<double>(*first - 1) * 86400 - kReferenceUnix;
}

// "?" when only parsing can tell, else "T", the number of spans, the days of each span, and
// after "P" the period of each, when any repeats plainly.
std::string spansSummary(const std::optional<DaySpans>& spans,
                         const std::vector<DayPeriod>& periods) {
    std::string out;
    appendField(out, spans ? "T" : "?");
    if (!spans) return out;
    appendField(out, std::to_string(spans->size()));
    for (const auto& [first, last] : *spans) {
        appendField(out, std::to_string(first));
        appendField(out, std::to_string(last));
    }
    if (std::any_of(periods.begin(), periods.end(), [](const DayPeriod& p) { return p.step; })) {
        appendField(out, "P");
        for (size_t i = 0; i < spans->size(); ++i) {
            DayPeriod p = i < periods.size() ? periods[i] : DayPeriod{};
            for (long n : {p.step, static_cast<long>(p.weekdays), p.length})
                appendField(out, std::to_string(n));
        }
    }
    return out;
}

std::optional<SummarySpans> spansOfSummary(std::string_view summary) {
    auto fields = fieldsOf(summary);
    if (!fields || fields->empty()) return std::nullopt;
    if ((*fields)[0] == "?" && fields->size() == 1) return SummarySpans{};
    if ((*fields)[0] != "T" || fields->size() < 2) return std::nullopt;
    auto number = [](std::string_view text, long& n) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        return error == std::errc() && end == text.data() + text.size();
    };
    long count = 0;
    if (!number((*fields)[1], count) || count < 0 ||
        static_cast<size_t>(count) > (fields->size() - 2) / 2) {
        return std::nullopt;
    }
    SummarySpans read{DaySpans{}, {}};
    size_t at = 2;
    for (long i = 0; i < count; ++i, at += 2) {
        long first = 0, last = 0;
        if (!number((*fields)[at], first) || !number((*fields)[at + 1], last)) return std::nullopt;
        read.spans->emplace_back(first, last);
    }
    if (at < fields->size() && (*fields)[at] == "P") {
        ++at;
        if (fields->size() - at < 3 * read.spans->size()) return std::nullopt;
        for (size_t i = 0; i < read.spans->size(); ++i, at += 3) {
            long step = 0, weekdays = 0, length = 0;
            if (!number((*fields)[at], step) || !number((*fields)[at + 1], weekdays) ||
                !number((*fields)[at + 2], length) || step < 0 || weekdays < 0 || weekdays > 127 ||
                length < 0) {
                return std::nullopt;
            }
            read.periods.push_back({step, static_cast<int>(weekdays), length});
        }
    }
    if (at < fields->size()) return std::nullopt;
    return read;
}

}  // namespace olvex::platform::ical
