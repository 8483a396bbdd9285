#include "platform/linux/calendar_store/event_file_summary.h"

#include <algorithm>

#include "platform/linux/calendar_store/collection_ids.h"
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

// Calls line(name, value) for each content line of the text, unfolded, its line end removed.
template <class Line>
void forEachLine(std::string_view text, const Line& line) {
    std::string unfolded;
    for (size_t at = 0; at < text.size();) {
        size_t next = text.find('\n', at);
        next = next == std::string_view::npos ? text.size() : next + 1;
        std::string_view raw = text.substr(at, next - at);
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
            return s;
        };
        raw = trim(raw);
        // A folded line continues on the lines that start with a space or a tab.
        if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            unfolded.assign(raw);
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
                size_t end = text.find('\n', next);
                end = end == std::string_view::npos ? text.size() : end + 1;
                unfolded += trim(text.substr(next + 1, end - next - 1));
                next = end;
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
    std::vector<std::string> open;  // the components the current line is in, innermost last
    int calendars = 0;              // the parser reads the first VCALENDAR only
    forEachLine(text, [&](std::string_view name, std::string_view value) {
        if (sameName(name, "BEGIN")) {
            if (open.empty() && sameName(value, "VCALENDAR")) ++calendars;
            std::string component(value);
            for (char& c : component)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            open.push_back(std::move(component));
        } else if (sameName(name, "END")) {
            if (!open.empty()) open.pop_back();
        } else if (sameName(name, "UID") && calendars == 1 && open.size() == 2 &&
                   open[0] == "VCALENDAR" && open[1] == "VEVENT") {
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

// "N" (named) or "U" and the UIDs as one field of fields, then the spans as spansSummary writes
// them.
std::string eventFileSummary(const EventFileLook& look) {
    std::string out;
    if (look.named) {
        appendField(out, "N");
    } else {
        std::string uids;
        for (const auto& uid : look.uids) appendField(uids, uid);
        appendField(out, "U");
        appendField(out, uids);
    }
    return out + spansSummary(look.spans);
}

std::optional<EventFileLook> eventFileLookOf(std::string_view summary) {
    auto fields = fieldsOf(summary);
    if (!fields || fields->size() < 2) return std::nullopt;
    const bool named = (*fields)[0] == "N";
    if (!named && ((*fields)[0] != "U" || fields->size() < 3)) return std::nullopt;
    const std::string_view last = named ? (*fields)[0] : (*fields)[1];
    const size_t rest = static_cast<size_t>(last.data() + last.size() - summary.data());
    auto spans = spansOfSummary(summary.substr(rest));
    if (!spans) return std::nullopt;
    if (named) return EventFileLook{std::move(*spans), true, {}};
    auto uids = fieldsOf((*fields)[1]);
    if (!uids) return std::nullopt;
    return EventFileLook{std::move(*spans), false, {uids->begin(), uids->end()}};
}

}  // namespace olvex::platform::ical
