#include <cctype>
#include <string>

#include "platform/linux/calendar_store/ical_internal.h"
#include "time/civil.h"

// Long RDATE and EXDATE lines (Outlook and Exchange write a series' exceptions as one comma
// list). libical reads only the first 500 values of such a line, in time that grows with the
// square of its length; so a longer line reaches libical with its first 500 values, and the
// rest follow it in short lines of a component of our own, which libical keeps but never writes
// and the file's own text never holds (edits work on that text).
namespace olvex::platform::ical {
namespace {

constexpr size_t kLibicalValues = 500;
constexpr size_t kValuesPerLine = 200;
constexpr std::string_view kComponent = "X-OLVEX-MORE-DATES";
constexpr const char* kNameProperty = "X-OLVEX-OF";
constexpr const char* kValuesProperty = "X-OLVEX-VALUES";

bool startsWithName(std::string_view line, std::string_view upper) {
    if (line.size() <= upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != upper[i]) return false;
    }
    return line[upper.size()] == ';' || line[upper.size()] == ':';
}

// Where a content line's value begins: after the first ':' outside a quoted parameter.
size_t valueStart(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i + 1;
    }
    return std::string_view::npos;
}

// A day number from the first eight digits of a value (yyyymmdd), or absent.
std::optional<long> dayOfValue(std::string_view v) {
    if (v.size() < 8) return std::nullopt;
    long n[3] = {0, 0, 0};
    const size_t widths[3] = {4, 2, 2};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < widths[k]; ++i, ++at) {
            if (v[at] < '0' || v[at] > '9') return std::nullopt;
            n[k] = n[k] * 10 + (v[at] - '0');
        }
    }
    if (n[1] < 1 || n[1] > 12 || n[2] < 1 || n[2] > 31) return std::nullopt;
    return static_cast<long>(daysFromCivil(n[0], n[1], n[2]));
}

// The parameter's value in a parameter list (";TZID=...;VALUE=..."), without quotes.
std::string parameter(std::string_view params, std::string_view upper) {
    for (size_t at = 0; (at = params.find(';', at)) != std::string_view::npos; ++at) {
        std::string_view rest = params.substr(at + 1);
        if (rest.size() <= upper.size() || rest[upper.size()] != '=') continue;
        bool same = true;
        for (size_t i = 0; i < upper.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(rest[i])) == upper[i];
        if (!same) continue;
        std::string_view value = rest.substr(upper.size() + 1);
        if (!value.empty() && value.front() == '"') {
            size_t close = value.find('"', 1);
            return std::string(
                value.substr(1, close == std::string_view::npos ? close : close - 1));
        }
        return std::string(value.substr(0, value.find(';')));
    }
    return "";
}

}  // namespace

std::optional<std::string> longDateListsSplit(const std::string& text) {
    std::optional<std::string> out;
    size_t copied = 0;  // of `text`, what `out` holds already
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        size_t next = eol == std::string::npos ? text.size() : eol + 1;
        std::string_view line(text.data() + at, next - at);
        bool rdate = startsWithName(line, "RDATE"),
             exdate = !rdate && startsWithName(line, "EXDATE");
        if (!rdate && !exdate) {
            at = next;
            continue;
        }
        // The whole line, unfolded.
        size_t begin = at;
        std::string unfolded;
        while (true) {
            std::string_view piece(text.data() + at, next - at);
            while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
                piece.remove_suffix(1);
            if (at != begin) piece.remove_prefix(1);
            unfolded += piece;
            at = next;
            if (at >= text.size() || (text[at] != ' ' && text[at] != '\t')) break;
            eol = text.find('\n', at);
            next = eol == std::string::npos ? text.size() : eol + 1;
        }
        size_t value = valueStart(unfolded);
        if (value == std::string::npos) continue;
        // The end of the 500th value, if there are more.
        size_t cut = value, count = 0;
        while (count < kLibicalValues && cut != std::string::npos) {
            cut = unfolded.find(',', cut + (count > 0));
            ++count;
        }
        if (cut == std::string::npos) continue;
        if (!out) out.emplace().reserve(text.size() + 4096);
        out->append(text, copied, begin - copied);
        copied = at;
        out->append(unfolded, 0, cut).append("\r\n");
        out->append("BEGIN:").append(kComponent).append("\r\n");
        // The name and parameters as a text value, so that libical reads nothing into them.
        std::string head = unfolded.substr(0, value - 1);
        for (char& c : head) {
            if (c == '\\' || c == ',' || c == ';') c = c == ';' ? '\x1f' : ' ';
        }
        out->append(kNameProperty).append(":").append(head).append("\r\n");
        size_t from = cut + 1;
        while (from < unfolded.size()) {
            size_t end = from;
            for (size_t k = 0; k < kValuesPerLine && end != std::string::npos; ++k)
                end = unfolded.find(',', end + (k > 0));
            size_t stop = end == std::string::npos ? unfolded.size() : end;
            out->append(kValuesProperty).append(":").append(unfolded, from, stop - from);
            out->append("\r\n");
            from = stop + 1;
        }
        out->append("END:").append(kComponent).append("\r\n");
    }
    if (out) out->append(text, copied, std::string::npos);
    return out;
}

void eachFurtherDate(icalcomponent* calendar, icalcomponent* master, icalproperty_kind kind,
                     long firstDay, long lastDay, const std::function<void(const When&)>& use) {
    const std::string_view wanted = kind == ICAL_RDATE_PROPERTY ? "RDATE" : "EXDATE";
    for (icalcomponent* c = icalcomponent_get_first_component(master, ICAL_X_COMPONENT); c;
         c = icalcomponent_get_next_component(master, ICAL_X_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY);
        const char* name = p ? icalproperty_get_x_name(p) : nullptr;
        const char* head = p ? icalproperty_get_x(p) : nullptr;
        if (!name || !head || std::string_view(name) != kNameProperty) continue;
        std::string params(head);
        for (char& ch : params) ch = ch == '\x1f' ? ';' : ch;
        if (!startsWithName(params + ":", wanted)) continue;
        Zone zone = resolveZone(calendar, parameter(params, "TZID"));
        for (p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
            const char* values = icalproperty_get_x(p);
            if (!values) continue;
            std::string_view rest(values);
            while (!rest.empty()) {
                size_t comma = rest.find(',');
                std::string_view v = rest.substr(0, comma);
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                // Only the values near the window are read further (a PERIOD by its start).
                auto day = dayOfValue(v);
                if (!day || *day < firstDay || *day > lastDay) continue;
                std::string one(v.substr(0, v.find('/')));
                icaltimetype t = icaltime_from_string(one.c_str());
                if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) continue;
                When when{t, {}};
                if (icaltime_is_utc(t)) {
                    when.zone = *systemZone("UTC");
                } else if (!t.is_date) {
                    when.zone = zone;
                }
                use(when);
            }
        }
    }
}

}  // namespace olvex::platform::ical
