#include "platform/linux/calendar_store/ical_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/linux/calendar_store/ical_items.h"

namespace olvex::platform::ical {
namespace {

// A content line ends at a line feed, so no file can carry a property of this name: the marks
// are the writer's alone.
constexpr const char* kMark = "X-OLVEX-EDIT-MARK\n";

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
    for (const auto& [name, values] : propertiesOf(c)) {
        if (name.rfind("X-", 0) == 0) continue;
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
    Component again = parseObject(out);
    auto readsAsWritten = [&] {
        Component written = parseObject(newText(calendar_));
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
