#include "platform/linux/calendar_store/event_file_summary.h"

#include <algorithm>

#include "platform/linux/calendar_store/collection_ids.h"
#include "platform/linux/calendar_store/ical_prefilter.h"
#include "platform/linux/calendar_store/ical_text.h"
#include "platform/linux/item_cache/summary_cache.h"

namespace olvex::platform::ical {
namespace {

bool sameName(std::string_view a, std::string_view upper) {
    return a.size() == upper.size() &&
           std::equal(a.begin(), a.end(), upper.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? static_cast<char>(x - 'a' + 'A') : x) == y;
           });
}

// Calls line(name, value) for each content line of the text whose name starts with one of the
// letters of `initials` (in either case), unfolded and without its line end; other lines are
// passed over without being copied.
template <class Line>
void forEachLine(std::string_view text, std::string_view initials, const Line& line) {
    std::string unfolded;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
        return s;
    };
    auto endOf = [&](size_t at) {
        const size_t end = text.find('\n', at);
        return end == std::string_view::npos ? text.size() : end + 1;
    };
    for (size_t at = 0; at < text.size();) {
        const size_t end = endOf(at);
        // A folded line continues on the lines that start with a space or a tab.
        size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) next = endOf(next);
        const char first =
            text[at] >= 'a' && text[at] <= 'z' ? static_cast<char>(text[at] - 32) : text[at];
        if (initials.find(first) == std::string_view::npos) {
            at = next;
            continue;
        }
        std::string_view raw = trim(text.substr(at, end - at));
        if (next != end) {
            unfolded.assign(raw);
            for (size_t piece = end; piece < next;) {
                const size_t pieceEnd = endOf(piece);
                unfolded += trim(text.substr(piece + 1, pieceEnd - piece - 1));
                piece = pieceEnd;
            }
            raw = unfolded;
        }
        at = next;
        const size_t nameEnd = raw.find_first_of(";:");
        if (nameEnd == std::string_view::npos) continue;
        bool quoted = false;
        size_t colon = nameEnd;
        for (; colon < raw.size(); ++colon) {
            if (raw[colon] == '"') quoted = !quoted;
            if (raw[colon] == ':' && !quoted) break;
        }
        if (colon < raw.size()) line(raw.substr(0, nameEnd), raw.substr(colon + 1));
    }
}

}  // namespace

std::vector<std::string> eventUidsOf(std::string_view text) {
    std::vector<std::string> uids;
    // Only the VEVENTs directly in the first VCALENDAR are read; any END closes what is open.
    int depth = 0, calendars = 0;
    bool inCalendar = false, inEvent = false;
    forEachLine(text, "BEU", [&](std::string_view name, std::string_view value) {
        if (sameName(name, "BEGIN")) {
            ++depth;
            if (depth == 1 && sameName(value, "VCALENDAR")) inCalendar = ++calendars == 1;
            if (depth == 2 && inCalendar && sameName(value, "VEVENT")) inEvent = true;
        } else if (sameName(name, "END")) {
            if (depth == 2) inEvent = false;
            if (depth == 1) inCalendar = false;
            if (depth > 0) --depth;
        } else if (inEvent && depth == 2 && sameName(name, "UID")) {
            std::string uid = text::unescape(value);
            if (std::find(uids.begin(), uids.end(), uid) == uids.end())
                uids.push_back(std::move(uid));
        }
    });
    return uids;
}

EventFileLook eventFileLook(std::optional<DaySpans> spans, std::vector<std::string> uids,
                            std::string_view path) {
    if (uids.size() == 1 && vdir_ids::namedAfter(path, uids.front()))
        return {std::move(spans), true, {}};
    return {std::move(spans), false, std::move(uids)};
}

EventFileLook eventFileLookOfText(std::string_view text, std::string_view path) {
    EventUids told;
    std::vector<DayPeriod> periods;
    auto spans = eventSpans(text, &told, &periods);
    std::vector<std::string> uids = eventUidsOf(text);
    // The screen's UIDs hold all the parser reads where it tells them with the spans: those of
    // the scan hold them too when they hold the screen's.
    const bool whole = spans && told && std::all_of(told->begin(), told->end(), [&](auto& uid) {
                           return std::find(uids.begin(), uids.end(), uid) != uids.end();
                       });
    EventFileLook look = eventFileLook(std::move(spans), std::move(uids), path);
    look.periods = std::move(periods);
    look.whole = whole;
    return look;
}

// "r" for a file whose record is kept, or "x" for a file parsed without one; then "N" (named) or
// "U" and the UIDs as one field of fields ("n" and "u" when they are not known whole), then the
// spans and periods as spansSummary writes them.
std::string eventFileSummary(const EventFileLook& look) {
    std::string out;
    if (look.recorded) {
        appendField(out, "r");
    } else if (look.recordless) {
        appendField(out, "x");
    }
    if (look.named) {
        appendField(out, look.whole ? "N" : "n");
    } else {
        std::string uids;
        for (const auto& uid : look.uids) appendField(uids, uid);
        appendField(out, look.whole ? "U" : "u");
        appendField(out, uids);
    }
    return out + spansSummary(look.spans, look.periods);
}

namespace {

std::optional<EventFileLook> lookWithoutRecord(std::string_view summary) {
    auto fields = fieldsOf(summary);
    if (!fields || fields->size() < 2) return std::nullopt;
    const std::string_view tag = (*fields)[0];
    const bool named = tag == "N" || tag == "n";
    const bool whole = tag == "N" || tag == "U";
    if (!named && ((tag != "U" && tag != "u") || fields->size() < 3)) return std::nullopt;
    const std::string_view last = named ? (*fields)[0] : (*fields)[1];
    const size_t rest = static_cast<size_t>(last.data() + last.size() - summary.data());
    auto spans = spansOfSummary(summary.substr(rest));
    if (!spans) return std::nullopt;
    EventFileLook look{std::move(spans->spans), named, {}, std::move(spans->periods), whole};
    if (named) return look;
    auto uids = fieldsOf((*fields)[1]);
    if (!uids) return std::nullopt;
    look.uids.assign(uids->begin(), uids->end());
    return look;
}

}  // namespace

std::optional<EventFileLook> eventFileLookOf(std::string_view summary) {
    std::string_view rest = summary;
    auto tag = takeField(rest);
    const bool recorded = tag && *tag == "r", recordless = tag && *tag == "x";
    auto look = lookWithoutRecord(recorded || recordless ? rest : summary);
    if (look) {
        look->recorded = recorded;
        look->recordless = recordless;
    }
    return look;
}

}  // namespace olvex::platform::ical
