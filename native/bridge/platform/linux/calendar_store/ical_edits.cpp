#include "platform/linux/calendar_store/ical_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_writing.h"

namespace olvex::platform::ical {
namespace {

// A content line ends at a line feed, so no file can carry a property of this name: the marks
// are the writer's alone.
constexpr const char* kMark = "X-OLVEX-EDIT-MARK\n";

bool isDateList(std::string_view name) {
    return name == "RDATE" || name == "EXDATE";
}

bool matchable(icalcomponent* c) {
    auto kind = icalcomponent_isa(c);
    return kind != ICAL_NO_COMPONENT && kind != ICAL_X_COMPONENT && kind != ICAL_ANY_COMPONENT;
}

std::string nameOf(icalcomponent* c) {
    const char* name = icalcomponent_kind_to_string(icalcomponent_isa(c));
    return name ? name : "";
}

bool isMark(icalproperty* p) {
    const char* name = icalproperty_get_x_name(p);
    return icalproperty_isa(p) == ICAL_X_PROPERTY && name && std::strcmp(name, kMark) == 0;
}

int markOf(icalcomponent* c) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (isMark(p)) return std::atoi(icalproperty_get_x(p));
    }
    return -1;
}

// Takes the marks out of a new component, and libical's notes on what it could not read in
// the component it was copied from (X-LIC-ERROR), which are no one's data.
void stripBookkeeping(icalcomponent* c) {
    std::vector<icalproperty*> marks;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        if (isMark(p) || icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY) marks.push_back(p);
    }
    for (icalproperty* p : marks) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
    for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        stripBookkeeping(k);
    }
}

std::vector<icalcomponent*> childrenOf(icalcomponent* c) {
    std::vector<icalcomponent*> out;
    for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        if (matchable(k)) out.push_back(k);
    }
    return out;
}

std::map<std::string, std::vector<std::string>> propertiesOf(icalcomponent* c) {
    std::map<std::string, std::vector<std::string>> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        if (isMark(p)) continue;
        char* line = icalproperty_as_ical_string_r(p);
        out[icalproperty_get_property_name(p)].push_back(line ? line : "");
        std::free(line);
    }
    return out;
}

// Where lines go in a block: after its last property, before its first component, before END.
size_t endOf(const text::Block& b) {
    return b.closed ? b.end : b.end + 1;
}
size_t afterProperties(const text::Block& b) {
    return b.properties.empty() ? b.begin + 1 : b.properties.back() + 1;
}
size_t beforeChildren(const text::Block& b) {
    return b.children.empty() ? endOf(b) : b.children.front().begin;
}

// What a component means to libical, whatever the order of its lines and components: its
// properties by name, and its known components', sorted. X- properties are left out: no write
// changes them, libical's notes on lines it could not read (X-LIC-ERROR) are not written into new
// components, and libical does not read back every X- value it writes (it escapes their commas).
std::string meaning(icalcomponent* c) {
    std::string out = nameOf(c) + "{";
    for (auto& [name, values] : propertiesOf(c)) {
        if (name.rfind("X-", 0) == 0) continue;
        // The dates of a list mean the same in any order, on any of its lines.
        if (isDateList(name)) std::sort(values.begin(), values.end());
        for (const auto& v : values) out += v;
    }
    std::vector<std::string> children;  // of the kinds libical knows and writes
    for (icalcomponent* k : childrenOf(c)) children.push_back(meaning(k));
    std::sort(children.begin(), children.end());
    for (const auto& child : children) out += child;
    return out + "}";
}

std::string trimmed(std::string s) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
    return s;
}

// What tells a component from the others of its kind beside it: its UID, RECURRENCE-ID and TZID
// as libical reads them, in its reading of the file and in the text's lines alike.
std::string identityPart(icalproperty* p, icalproperty_kind kind) {
    std::string value;
    if (p && kind == ICAL_RECURRENCEID_PROPERTY) {
        char* time = icaltime_as_ical_string_r(icalproperty_get_recurrenceid(p));
        value = time ? time : "";
        std::free(time);
    } else if (p) {
        const char* text =
            kind == ICAL_UID_PROPERTY ? icalproperty_get_uid(p) : icalproperty_get_tzid(p);
        value = text ? text : "";
    }
    return trimmed(value) + '\n';
}

constexpr icalproperty_kind kIdentity[] = {ICAL_UID_PROPERTY, ICAL_RECURRENCEID_PROPERTY,
                                           ICAL_TZID_PROPERTY};

std::string identityOf(icalcomponent* c) {
    std::string out;
    for (auto kind : kIdentity)
        out += identityPart(icalcomponent_get_first_property(c, kind), kind);
    return out;
}

// libical keeps the first line of a kind that it can read, and so does this.
std::string identityOf(const text::Document& doc, const text::Block& block) {
    std::string out;
    for (auto kind : kIdentity) {
        std::string name = icalproperty_kind_to_string(kind);
        icalproperty* read = nullptr;
        for (size_t i : block.properties) {
            const text::Line& line = doc.lines[i];
            if (line.name != name) continue;
            std::string unfolded = line.name + line.parameters + ":" + line.value;
            read = icalproperty_new_from_string(unfolded.c_str());
            if (read && icalproperty_isa(read) == kind) break;
            if (read) icalproperty_free(read);
            read = nullptr;
        }
        out += identityPart(read, kind);
        if (read) icalproperty_free(read);
    }
    return out;
}

// A property as libical writes it, without its line end and folding.
std::string unfoldedLine(const std::string& written) {
    std::string out;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r' || written[i] == '\n') {
            if (i + 1 < written.size() && written[i] == '\r' && written[i + 1] == '\n') ++i;
            if (i + 1 < written.size() && (written[i + 1] == ' ' || written[i + 1] == '\t')) ++i;
            continue;
        }
        out += written[i];
    }
    return out;
}

// Name and parameters, and the value, of a date property as libical writes it (a date, a
// date-time or a period holds no ':').
std::pair<std::string, std::string> headAndValue(const std::string& written) {
    std::string line = unfoldedLine(written);
    size_t colon = line.rfind(':');
    if (colon == std::string::npos) return {line, ""};
    return {line.substr(0, colon), line.substr(colon + 1)};
}

// One value of a list line as libical writes it alone; empty when libical cannot read it.
std::string writtenAlone(const std::string& head, std::string_view value) {
    std::string line = head + ":" + std::string(value);
    icalproperty* p = icalproperty_new_from_string(line.c_str());
    if (!p) return "";
    char* written = icalproperty_as_ical_string_r(p);
    std::string out = written ? written : "";
    std::free(written);
    icalproperty_free(p);
    return out;
}

// A content line folded at 75 octets, never inside a UTF-8 character, in libical's line ends.
std::string folded(const std::string& line) {
    std::string out;
    size_t at = 0, width = 75;
    while (line.size() - at > width) {
        size_t end = at + width;
        while (end > at + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        out.append(line, at, end - at).append("\r\n ");
        at = end;
        width = 74;
    }
    return out.append(line, at, std::string::npos).append("\r\n");
}

std::vector<std::string_view> listValues(std::string_view value) {
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        size_t comma = value.find(',', at);
        out.push_back(value.substr(at, comma == std::string_view::npos ? comma : comma - at));
        if (comma == std::string_view::npos) return out;
        at = comma + 1;
    }
}

// What of `from` is not in `other`, counted as a multiset, in the order of `from`.
std::vector<std::string> missingFrom(const std::vector<std::string>& from,
                                     const std::vector<std::string>& other) {
    std::map<std::string, size_t> left;
    for (const auto& v : other) ++left[v];
    std::vector<std::string> out;
    for (const auto& v : from) {
        auto it = left.find(v);
        if (it != left.end() && it->second > 0) {
            --it->second;
        } else {
            out.push_back(v);
        }
    }
    return out;
}

[[noreturn]] void lost(const std::string& what) {
    throw std::runtime_error("The file's " + what +
                             " cannot be found in its text, so it is not changed.");
}

}  // namespace

std::string newText(icalcomponent* component) {
    Component copy(icalcomponent_new_clone(component));
    stripBookkeeping(copy.get());
    return serialize(copy.get());
}

TextEdit::TextEdit(std::string text, icalcomponent* calendar)
    : calendar_(calendar), doc_(text::parse(std::move(text))) {
    mark(calendar, text::calendarOf(doc_), -1);
}

int TextEdit::mark(icalcomponent* c, const text::Block* block, int parent) {
    int id = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{block, propertiesOf(c), {}, parent});
    icalproperty* p = icalproperty_new_x(std::to_string(id).c_str());
    icalproperty_set_x_name(p, kMark);
    icalcomponent_add_property(c, p);
    // Components are matched to the text's by kind and identity, in order among those alike
    // (libical puts zones first, and a file may put them anywhere); those whose identity libical
    // reads otherwise than the text spells it are then matched in order among what is left,
    // which the check of the result guards. Components libical does not know are neither matched
    // nor ever changed. libical takes a name that begins with one it knows for that one (VEVENTX
    // is a VEVENT), and so does the match.
    std::vector<icalcomponent*> children = childrenOf(c);
    std::vector<const text::Block*> found(children.size(), nullptr);
    if (block) {
        const auto& blocks = block->children;
        std::vector<bool> taken(blocks.size());
        std::map<std::string, std::vector<size_t>> byIdentity;  // block indices, in order
        for (size_t k = 0; k < blocks.size(); ++k)
            byIdentity[identityOf(doc_, blocks[k])].push_back(k);
        auto take = [&](size_t i, size_t k) {
            taken[k] = true;
            found[i] = &blocks[k];
        };
        for (size_t i = 0; i < children.size(); ++i) {
            std::string name = nameOf(children[i]);
            for (size_t k : byIdentity[identityOf(children[i])]) {
                if (taken[k] || blocks[k].name.rfind(name, 0) != 0) continue;
                take(i, k);
                break;
            }
        }
        std::map<std::string, size_t> next;  // of each kind, where the search goes on
        for (size_t i = 0; i < children.size(); ++i) {
            if (found[i]) continue;
            std::string name = nameOf(children[i]);
            size_t& k = next[name];
            while (k < blocks.size() && (taken[k] || blocks[k].name.rfind(name, 0) != 0)) ++k;
            if (k < blocks.size()) take(i, k++);
        }
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int childId = mark(children[i], found[i], id);
        nodes_[id].children.push_back(childId);
    }
    return id;
}

std::string TextEdit::result() const {
    text::Splice splice(doc_);
    int root = markOf(calendar_);
    if (root != 0) lost("calendar");
    visit(calendar_, 0, splice);
    std::string out = splice.result();
    // The edited text must read as the edited tree (or as libical reads that tree once written,
    // since it trims the blanks at either end of a value); a file whose lines libical reads
    // otherwise than they look is left as it was rather than changed somewhere else.
    Component again = parseObject(out, Dates::whole);
    auto readsAsWritten = [&] {
        Component written = parseObject(newText(calendar_), Dates::whole);
        return written && meaning(again.get()) == meaning(written.get());
    };
    if (!again || (meaning(again.get()) != meaning(calendar_) && !readsAsWritten())) {
        throw std::runtime_error(
            "The file's text does not take the change where libical reads it, so it is not "
            "changed.");
    }
    return out;
}

void TextEdit::visit(icalcomponent* c, int id, text::Splice& splice) const {
    const Node& node = nodes_[id];
    auto now = propertiesOf(c);
    std::set<std::string> names;
    for (const auto& [name, values] : node.properties) names.insert(name);
    for (const auto& [name, values] : now) names.insert(name);
    for (const auto& name : names) {
        static const std::vector<std::string> kNone;
        auto was = node.properties.find(name);
        auto is = now.find(name);
        const auto& before = was == node.properties.end() ? kNone : was->second;
        const auto& after = is == now.end() ? kNone : is->second;
        if (before == after) continue;
        if (!node.block) lost(nameOf(c));
        std::vector<size_t> lines;
        for (size_t i : node.block->properties) {
            if (doc_.lines[i].name == name) lines.push_back(i);
        }
        if (isDateList(name) && !lines.empty() && editDateList(lines, before, after, splice))
            continue;
        // Values are only added after the old lines when the text shows exactly what libical
        // read; else (an empty LOCATION:, which libical drops) every line of the name is
        // replaced, so that none is written twice.
        bool added = !lines.empty() && lines.size() == before.size() &&
                     after.size() > before.size() &&
                     std::equal(before.begin(), before.end(), after.begin());
        std::string text;
        for (size_t i = added ? before.size() : 0; i < after.size(); ++i) text += after[i];
        if (added) {
            splice.insert(lines.back() + 1, text);
            continue;
        }
        for (size_t i : lines) splice.drop(i);
        splice.insert(lines.empty() ? afterProperties(*node.block) : lines.front(), text);
    }
    std::set<int> kept;
    for (icalcomponent* child : childrenOf(c)) {
        int childId = markOf(child);
        bool own = childId >= 0 && childId < static_cast<int>(nodes_.size()) &&
                   nodes_[childId].parent == id;
        if (own && kept.insert(childId).second) {
            visit(child, childId, splice);
            continue;
        }
        // A new component, or a copy of one (which carries its mark).
        if (!node.block) lost(nameOf(c));
        bool zone = icalcomponent_isa(child) == ICAL_VTIMEZONE_COMPONENT;
        size_t at = zone ? beforeChildren(*node.block) : endOf(*node.block);
        if (auto lines = copiedLines(child)) {
            splice.insertLines(at, std::move(*lines));
        } else {
            splice.insert(at, newText(child));
        }
    }
    for (int childId : node.children) {
        if (kept.count(childId)) continue;
        if (!nodes_[childId].block) lost("component");
        splice.dropBlock(*nodes_[childId].block);
    }
}

// An RDATE or EXDATE list edited value by value on the file's own lines: a value taken out
// leaves its line, a value replaced (a date moved with the series' start, in the order the tree
// holds them) takes its place, and only new values get lines of their own, after the last. Lines
// whose values stay are kept byte for byte, however long. False, and nothing changed, when the
// lines do not show exactly the values libical read of them.
bool TextEdit::editDateList(const std::vector<size_t>& lines,
                            const std::vector<std::string>& before,
                            const std::vector<std::string>& after, text::Splice& splice) const {
    struct Value {
        std::string_view text;
        std::string written;
    };
    std::vector<std::vector<Value>> values(lines.size());
    std::vector<std::string> read;
    for (size_t k = 0; k < lines.size(); ++k) {
        const text::Line& line = doc_.lines[lines[k]];
        std::string head = line.name + line.parameters;
        for (std::string_view v : listValues(line.value)) {
            values[k].push_back({v, writtenAlone(head, v)});
            if (values[k].back().written.empty()) return false;
            read.push_back(values[k].back().written);
        }
    }
    if (!missingFrom(read, before).empty() || !missingFrom(before, read).empty()) return false;
    std::vector<std::string> removed = missingFrom(before, after),
                             added = missingFrom(after, before);
    // Each removed value, by how libical writes it: what takes its place, if anything.
    std::map<std::string, std::vector<std::optional<std::string>>> replaced;
    for (size_t i = removed.size(); i-- > 0;) {
        replaced[removed[i]].push_back(i < added.size() ? std::optional(added[i]) : std::nullopt);
    }
    std::string appended;
    for (size_t i = removed.size(); i < added.size(); ++i) appended += added[i];
    for (size_t k = 0; k < lines.size(); ++k) {
        const text::Line& line = doc_.lines[lines[k]];
        std::string kept;
        bool changed = false;
        for (const Value& v : values[k]) {
            auto it = replaced.find(v.written);
            if (it == replaced.end() || it->second.empty()) {
                kept.append(kept.empty() ? "" : ",").append(v.text);
                continue;
            }
            changed = true;
            std::optional<std::string> by = std::move(it->second.back());
            it->second.pop_back();
            if (!by) continue;
            auto [head, value] = headAndValue(*by);
            if (head == headAndValue(v.written).first) {
                kept.append(kept.empty() ? "" : ",").append(value);
            } else {
                appended += *by;  // in another zone or of another type: a line of its own
            }
        }
        if (!changed) continue;
        splice.drop(lines[k]);
        if (!kept.empty())
            splice.insert(lines[k], folded(line.name + line.parameters + ":" + kept));
    }
    if (!appended.empty()) splice.insert(lines.back() + 1, appended);
    return true;
}

// The lines of the component a copy was made from, edited as the copy differs from it; none when
// the copy comes from no closed component of the text, or when the edit cannot be made there.
std::optional<std::string> TextEdit::copiedLines(icalcomponent* copy) const {
    int id = markOf(copy);
    if (id < 0 || id >= static_cast<int>(nodes_.size())) return std::nullopt;
    const Node& source = nodes_[id];
    if (!source.block || !source.block->closed || source.block->name.rfind(nameOf(copy), 0) != 0)
        return std::nullopt;
    text::Splice splice(doc_);
    try {
        visit(copy, id, splice);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    std::string lines = splice.result(*source.block);
    if (!lines.empty() && lines.back() != doc_.newline.back()) lines += doc_.newline;
    return lines;
}

}  // namespace olvex::platform::ical
