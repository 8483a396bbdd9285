#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/vdir/collections.h"
#include "time/civil.h"

// Long RDATE and EXDATE lines (Outlook and Exchange write a series' exceptions as one comma
// list). libical reads only the first 500 values of such a line, in time that grows with the
// square of its length. For a listing, an item's longer line never reaches libical's parser: a
// short line stands in for it, and once parsed becomes a property of a name no file can hold
// whose value is the line itself, read by the listing near its window. For an edit (and in
// zones) the line reaches libical as short lines of its name and parameters, every value read.
namespace olvex::platform::ical {
namespace {

constexpr size_t kLibicalValues = 500;
constexpr size_t kValuesPerLine = 200;
// A content line ends at a line feed, so no file can carry a property of this name.
constexpr const char* kDatesProperty = "X-OLVEX-DATES\n";
// A list whose values a listing fetches from the list cache: "<source>:<list>:" and the line up
// to its values.
constexpr const char* kKeptDatesProperty = "X-OLVEX-KEPT-DATES\n";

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

// The day's yyyymmdd, clamped to the years of four digits, so that the written dates of a span
// of days are those between two strings.
std::string writtenDay(long day) {
    if (day < daysFromCivil(0, 1, 1)) return "00000000";
    if (day > daysFromCivil(9999, 12, 31)) return "99999999";
    // (civil from days, after Howard Hinnant)
    long z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    long y = yoe + era * 400 + (m <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04ld%02ld%02ld", y, m, d);
    return text;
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

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// A name for the lines that stand in for the lists taken out, of digits the text does not hold,
// so that no line of the file is taken for one.
std::string placeholderFor(const std::string& text) {
    static std::atomic<unsigned long long> counter{0x9E3779B97F4A7C15ull};
    while (true) {
        unsigned long long z = counter.fetch_add(0x9E3779B97F4A7C15ull) ^ text.size();
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        std::string digits = std::to_string(z ^ (z >> 31));
        if (text.find(digits) == std::string::npos) return "X-OLVEX-DATES-" + digits;
    }
}

// A kept list's property text: its source, its list and its line up to the values.
struct KeptLine {
    uint64_t source = 0;
    uint32_t list = 0;
    std::string_view line;
};

std::optional<KeptLine> keptLineOf(std::string_view text) {
    KeptLine out;
    size_t colon = text.find(':');
    size_t second = colon == std::string_view::npos ? colon : text.find(':', colon + 1);
    if (second == std::string_view::npos) return std::nullopt;
    out.source = std::strtoull(std::string(text.substr(0, colon)).c_str(), nullptr, 10);
    out.list = static_cast<uint32_t>(
        std::strtoul(std::string(text.substr(colon + 1, second - colon - 1)).c_str(), nullptr, 10));
    out.line = text.substr(second + 1);
    return out;
}

// The line of one of c's long lists taken out of its text (the line itself, or for a kept list
// the line up to its values), when it is of the wanted name.
std::optional<std::string_view> dateLineOf(icalproperty* p, std::string_view wanted) {
    const char* name = icalproperty_get_x_name(p);
    const char* text = icalproperty_get_x(p);
    if (!name || !text) return std::nullopt;
    std::string_view line;
    if (std::strcmp(name, kDatesProperty) == 0) {
        line = text;
    } else if (std::strcmp(name, kKeptDatesProperty) == 0) {
        auto kept = keptLineOf(text);
        if (!kept) return std::nullopt;
        line = kept->line;
    } else {
        return std::nullopt;
    }
    if (!startsWithName(line, wanted)) return std::nullopt;
    return line;
}

// The first of c's long lists taken out of its text (of either kind), or null.
icalproperty* longDateList(icalcomponent* c, icalproperty_kind kind) {
    const std::string_view wanted = kind == ICAL_RDATE_PROPERTY ? "RDATE" : "EXDATE";
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (dateLineOf(p, wanted)) return p;
    }
    return nullptr;
}

// The key a value is kept and sought by: the number its first eight digits (yyyymmdd) spell,
// absent for a value without a day there, as dayOfValue finds none (which no listing takes).
std::optional<int64_t> keyOfValue(std::string_view v) {
    if (v.size() < 8) return std::nullopt;
    int64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
        key = key * 10 + (v[i] - '0');
    }
    const int64_t month = key / 100 % 100, day = key % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return key;
}

// What the list cache keeps of a value beside its key: the text after its eight digits, where
// a time of day ("T" and six digits, and "Z" or nothing, as nearly every value ends) takes
// three bytes after a tag.
enum : char { kRawTail = 0, kWallTime = 1, kUtcTime = 2 };

void appendTail(std::string& out, std::string_view tail) {
    const bool timed = (tail.size() == 7 || (tail.size() == 8 && tail[7] == 'Z')) &&
                       tail[0] == 'T' &&
                       std::all_of(tail.begin() + 1, tail.begin() + 7,
                                   [](char c) { return c >= '0' && c <= '9'; });
    if (!timed) {
        out += kRawTail;
        out += tail;
        return;
    }
    uint32_t n = 0;
    for (size_t i = 1; i < 7; ++i) n = n * 10 + static_cast<uint32_t>(tail[i] - '0');
    const char bytes[4] = {tail.size() == 8 ? kUtcTime : kWallTime, static_cast<char>(n >> 16),
                           static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
    out.append(bytes, 4);
}

// The value's text again; absent for bytes no value gave.
std::optional<std::string> valueText(int64_t key, std::string_view bytes) {
    if (bytes.empty() || key < 0 || key > 99999999) return std::nullopt;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(key));
    std::string out(digits, 8);
    if (bytes[0] == kRawTail) return out.append(bytes.substr(1));
    if (bytes.size() != 4 || (bytes[0] != kWallTime && bytes[0] != kUtcTime)) return std::nullopt;
    uint32_t n = 0;
    for (size_t i = 1; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    if (n > 999999) return std::nullopt;
    std::snprintf(digits, sizeof digits, "T%06u", static_cast<unsigned>(n));
    out.append(digits, 7);
    if (bytes[0] == kUtcTime) out += 'Z';
    return out;
}

int64_t keyOfWritten(const std::string& day) {
    return std::strtoll(day.c_str(), nullptr, 10);
}

// Each value of a line (after its ':'), with its place in the line.
template <class Use>
void eachValue(std::string_view values, const Use& use) {
    uint32_t place = 0;
    while (true) {
        size_t comma = values.find(',');
        use(place++, values.substr(0, comma));
        if (comma == std::string_view::npos) return;
        values.remove_prefix(comma + 1);
    }
}

// The sources of kept lists, by number: each lives while an object parsed with it does.
struct Sources {
    std::mutex lock;
    uint64_t next = 1;
    std::unordered_map<uint64_t, std::shared_ptr<KeptDateSource>> held;
};

Sources& sources() {
    static Sources* all = new Sources;
    return *all;
}

std::shared_ptr<KeptDateSource> sourceNumbered(uint64_t n) {
    Sources& all = sources();
    std::lock_guard guard(all.lock);
    auto found = all.held.find(n);
    return found == all.held.end() ? nullptr : found->second;
}

// Calls place(p, i) with each line of the name `placeholder` that stands for list i (of `count`)
// in root and its components; a stray one (a number twice, or out of range) goes.
void placeStandIns(icalcomponent* root, const std::string& placeholder, size_t count,
                   const std::function<void(icalproperty*, size_t)>& place) {
    std::vector<bool> placed(count);
    std::function<void(icalcomponent*)> visit = [&](icalcomponent* c) {
        std::vector<icalproperty*> strays;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            if (!name || !sameName(name, placeholder)) continue;
            const char* index = icalproperty_get_x(p);
            size_t i = index ? std::strtoul(index, nullptr, 10) : placed.size();
            if (i >= placed.size() || placed[i]) {
                strays.push_back(p);
                continue;
            }
            placed[i] = true;
            place(p, i);
        }
        for (icalproperty* p : strays) {
            icalcomponent_remove_property(c, p);
            icalproperty_free(p);
        }
        for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
             k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
            visit(k);
        }
    };
    visit(root);
}

}  // namespace

std::optional<DateListsSplit> longDateListsSplit(const std::string& text, bool whole) {
    std::optional<DateListsSplit> out;
    size_t copied = 0;   // of `text`, what `out` holds already
    std::string inside;  // the innermost component open at the line
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        size_t next = eol == std::string::npos ? text.size() : eol + 1;
        std::string_view line(text.data() + at, next - at);
        if (startsWithName(line, "BEGIN")) {
            inside.clear();
            for (char c : line.substr(6)) {
                if (c != '\r' && c != '\n') inside += static_cast<char>(std::toupper(c));
            }
        }
        bool rdate = startsWithName(line, "RDATE"),
             exdate = !rdate && startsWithName(line, "EXDATE");
        if (!rdate && !exdate) {
            at = next;
            continue;
        }
        // The whole line, unfolded.
        size_t begin = at, end = next;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) {
            eol = text.find('\n', end);
            end = eol == std::string::npos ? text.size() : eol + 1;
        }
        std::string unfolded;
        unfolded.reserve(end - begin);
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
        if (!out) {
            out.emplace();
            out->placeholder = placeholderFor(text);
        }
        out->text.append(text, copied, begin - copied);
        copied = at;
        if (!whole && (inside == "VEVENT" || inside == "VTODO" || inside == "VJOURNAL")) {
            // An item's list waits beside the object, unread until a listing asks for its dates.
            out->text.append(out->placeholder)
                .append(":")
                .append(std::to_string(out->lines.size()))
                .append("\r\n");
            out->lines.push_back(std::move(unfolded));
            continue;
        }
        // Short lines of the same name and parameters, each read whole.
        for (size_t from = value; from < unfolded.size();) {
            size_t end = from;
            for (size_t k = 0; k < kValuesPerLine && end != std::string::npos; ++k)
                end = unfolded.find(',', end + (k > 0));
            size_t stop = end == std::string::npos ? unfolded.size() : end;
            out->text.append(unfolded, 0, value).append(unfolded, from, stop - from);
            out->text.append("\r\n");
            from = stop + 1;
        }
    }
    if (out) out->text.append(text, copied, std::string::npos);
    return out;
}

void putBackLongDateLists(icalcomponent* root, DateListsSplit& split) {
    placeStandIns(root, split.placeholder, split.lines.size(), [&](icalproperty* p, size_t i) {
        icalproperty_set_x_name(p, kDatesProperty);
        icalproperty_set_x(p, split.lines[i].c_str());
        std::string().swap(split.lines[i]);
    });
}

bool hasLongDateList(icalcomponent* c, icalproperty_kind kind) {
    return longDateList(c, kind) != nullptr;
}

void eachFurtherDate(icalcomponent* calendar, icalcomponent* master, icalproperty_kind kind,
                     long firstDay, long lastDay, const std::function<void(const When&)>& use) {
    const std::string_view wanted = kind == ICAL_RDATE_PROPERTY ? "RDATE" : "EXDATE";
    // Only the values near the window are read further (a PERIOD by its start): a value whose
    // date as written lies outside the span's is passed over on its first digits.
    const std::string lowest = writtenDay(firstDay), highest = writtenDay(lastDay);
    for (icalproperty* p = longDateList(master, kind); p;
         p = icalcomponent_get_next_property(master, ICAL_X_PROPERTY)) {
        auto line = dateLineOf(p, wanted);
        if (!line) continue;
        size_t value = valueStart(*line);
        if (value == std::string_view::npos) continue;
        Zone zone = resolveZone(
            calendar, parameter(line->substr(wanted.size(), value - 1 - wanted.size()), "TZID"));
        auto take = [&](std::string_view v) {
            if (v.size() >= 8 && (v.compare(0, 8, lowest) < 0 || v.compare(0, 8, highest) > 0))
                return;
            auto day = dayOfValue(v);
            if (!day || *day < firstDay || *day > lastDay) return;
            std::string one(v.substr(0, v.find('/')));
            icaltimetype t = icaltime_from_string(one.c_str());
            if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return;
            When when{t, {}};
            if (icaltime_is_utc(t)) {
                when.zone = *systemZone("UTC");
            } else if (!t.is_date) {
                when.zone = zone;
            }
            use(when);
        };
        if (std::strcmp(icalproperty_get_x_name(p), kKeptDatesProperty) == 0) {
            // A kept list: only the values of its blocks near the span are fetched, in their
            // order in the line.
            auto kept = keptLineOf(icalproperty_get_x(p));
            auto source = kept ? sourceNumbered(kept->source) : nullptr;
            if (!source) throw std::logic_error("a kept date list outlived its source");
            for (const auto& [place, v] :
                 source->near(kept->list, keyOfWritten(lowest), keyOfWritten(highest)))
                take(v);
            continue;
        }
        eachValue(line->substr(value), [&](uint32_t, std::string_view v) { take(v); });
    }
}

std::vector<ListCache::Block> dateBlocksOf(uint32_t list, std::string_view line) {
    size_t value = valueStart(line);
    if (value == std::string_view::npos) return {};
    // (The buffer stays with the thread: a reader makes the blocks of file after file.)
    thread_local std::vector<ListCache::Value> values;
    values.clear();
    eachValue(line.substr(value), [&](uint32_t place, std::string_view v) {
        if (auto key = keyOfValue(v)) values.push_back({*key, place, v.substr(8)});
    });
    return ListCache::blocksOf(list, values, appendTail);
}

KeptDateLists keptDateListsOf(const DateListsSplit& split) {
    KeptDateLists out;
    std::vector<ListCache::Block> all;
    out.kept.text = split.text;
    out.kept.name = split.placeholder;
    for (size_t i = 0; i < split.lines.size(); ++i) {
        const std::string& line = split.lines[i];
        size_t value = valueStart(line);
        out.kept.heads.push_back(line.substr(0, value == std::string::npos ? line.size() : value));
        auto blocks = dateBlocksOf(static_cast<uint32_t>(i), line);
        std::move(blocks.begin(), blocks.end(), std::back_inserter(all));
    }
    out.blocks = std::make_shared<const std::vector<ListCache::Block>>(std::move(all));
    return out;
}

KeptDateSource::KeptDateSource(std::shared_ptr<ListCache> cache, int64_t entry, FileStamp stamp,
                               std::string path)
    : cache_(std::move(cache)), entry_(entry), stamp_(stamp), path_(std::move(path)) {}

KeptDateSource::KeptDateSource(std::shared_ptr<const std::vector<ListCache::Block>> blocks)
    : blocks_(std::move(blocks)) {}

std::optional<std::vector<std::pair<uint32_t, std::string>>> KeptDateSource::textsOf(
    std::vector<ListCache::Stored> stored) {
    std::sort(stored.begin(), stored.end(),
              [](const auto& a, const auto& b) { return a.place < b.place; });
    std::vector<std::pair<uint32_t, std::string>> out;
    out.reserve(stored.size());
    for (auto& value : stored) {
        auto text = valueText(value.key, value.bytes);
        if (!text) return std::nullopt;
        out.emplace_back(value.place, std::move(*text));
    }
    return out;
}

std::vector<std::pair<uint32_t, std::string>> KeptDateSource::near(uint32_t list, int64_t low,
                                                                   int64_t high) {
    if (blocks_) {
        // The blocks of a list lie together, by key.
        std::vector<ListCache::Stored> stored;
        for (const auto& block : *blocks_) {
            if (block.list == list && block.last >= low && block.first <= high &&
                !ListCache::valuesOfBlock(block.data, block.first, stored))
                throw std::logic_error("a block made here does not read back");
        }
        auto texts = textsOf(std::move(stored));
        if (!texts) throw std::logic_error("a value made here does not read back");
        return std::move(*texts);
    }
    if (!fromFile_) {
        if (auto found = cache_->values(entry_, stamp_, list, low, high)) {
            if (auto texts = textsOf(std::move(*found))) return std::move(*texts);
            cache_->forget(entry_);
        }
        // The cache lost the entry (removed, damaged, made again): the values come from the
        // file, while it is the version the rest of the object was read from.
        auto file = vdir::readItemFile(path_);
        auto stamp = stampFrom(file.info);
        if (file.state != vdir::ItemFile::State::read || !stamp || !(*stamp == stamp_))
            throw StoreError("The calendar file " + path_ +
                             " changed while it was being listed. List again.");
        auto split = listingSplit(file.text);
        fromFile_ = split ? std::move(split->lines) : std::vector<std::string>();
    }
    std::vector<std::pair<uint32_t, std::string>> out;
    if (list >= fromFile_->size()) return out;
    const std::string_view line = (*fromFile_)[list];
    size_t value = valueStart(line);
    if (value == std::string_view::npos) return out;
    eachValue(line.substr(value), [&](uint32_t place, std::string_view v) {
        auto key = keyOfValue(v);
        if (key && *key >= low && *key <= high) out.emplace_back(place, std::string(v));
    });
    return out;
}

std::shared_ptr<icalcomponent> parseKept(const ListCache::Kept& kept,
                                         std::shared_ptr<KeptDateSource> source) {
    Component root = parseSplitText(kept.text);
    if (!root) return nullptr;
    uint64_t number = 0;
    {
        Sources& all = sources();
        std::lock_guard guard(all.lock);
        number = all.next++;
        all.held.emplace(number, std::move(source));
    }
    auto release = [number](icalcomponent* c) {
        icalcomponent_free(c);
        Sources& all = sources();
        std::lock_guard guard(all.lock);
        all.held.erase(number);
    };
    std::shared_ptr<icalcomponent> object(root.release(), release);
    placeStandIns(object.get(), kept.name, kept.heads.size(), [&](icalproperty* p, size_t i) {
        icalproperty_set_x_name(p, kKeptDatesProperty);
        const std::string text =
            std::to_string(number) + ":" + std::to_string(i) + ":" + kept.heads[i];
        icalproperty_set_x(p, text.c_str());
    });
    return object;
}

}  // namespace olvex::platform::ical
