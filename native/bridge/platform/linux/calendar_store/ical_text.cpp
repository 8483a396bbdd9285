#include "platform/linux/calendar_store/ical_text.h"

#include <algorithm>
#include <cctype>

namespace olvex::platform::ical::text {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// The name and value of an unfolded content line, as libical splits them: the name ends at the
// first ';' or ':', the value follows the first ':' outside quotes (or the ';' when there is no
// ':', which libical still reads as BEGIN;VEVENT).
void nameAndValue(std::string_view unfolded, Line& line) {
    size_t nameEnd = unfolded.find_first_of(";:");
    line.name = upper(trimmed(unfolded.substr(0, nameEnd)));
    bool quoted = false;
    for (size_t i = 0; i < unfolded.size(); ++i) {
        if (unfolded[i] == '"') quoted = !quoted;
        if (unfolded[i] == ':' && !quoted) {
            if (nameEnd < i) line.parameters = std::string(unfolded.substr(nameEnd, i - nameEnd));
            line.value = std::string(unfolded.substr(i + 1));
            return;
        }
    }
    if (nameEnd != std::string_view::npos) line.value = std::string(unfolded.substr(nameEnd + 1));
}

}  // namespace

Document parse(std::string input) {
    Document doc;
    doc.text = std::move(input);
    const std::string& t = doc.text;
    size_t at = t.compare(0, kBom.size(), kBom) == 0 ? kBom.size() : 0;
    // A file without a single line feed ends its lines with CR alone (old Mac exports), and
    // libical reads it so.
    bool crOnly = t.find('\n') == std::string::npos && t.find('\r') != std::string::npos;
    size_t firstNewline = t.find('\n');
    doc.newline =
        crOnly ? "\r"
        : firstNewline != std::string::npos && (firstNewline == 0 || t[firstNewline - 1] != '\r')
            ? "\n"
            : "\r\n";
    const char lineEnd = crOnly ? '\r' : '\n';
    auto physicalEnd = [&](size_t from) {
        size_t nl = t.find(lineEnd, from);
        return nl == std::string::npos ? t.size() : nl + 1;
    };
    auto withoutEnd = [&](size_t from, size_t to) {
        std::string_view s(t.data() + from, to - from);
        if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        return s;
    };
    while (at < t.size()) {
        Line line{at, physicalEnd(at), {}, {}, {}};
        std::string unfolded(withoutEnd(line.begin, line.end));
        while (line.end < t.size() && (t[line.end] == ' ' || t[line.end] == '\t')) {
            size_t next = physicalEnd(line.end);
            unfolded += withoutEnd(line.end + 1, next);
            line.end = next;
        }
        nameAndValue(unfolded, line);
        doc.lines.push_back(std::move(line));
        at = doc.lines.back().end;
    }

    std::vector<Block> open;
    auto close = [&](size_t endLine, bool closed) {
        Block block = std::move(open.back());
        open.pop_back();
        block.end = endLine;
        block.closed = closed;
        (open.empty() ? doc.roots : open.back().children).push_back(std::move(block));
    };
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        // libical ends a component's name at a stray CR, as if the line ended there
        std::string value =
            upper(trimmed(std::string_view(line.value).substr(0, line.value.find('\r'))));
        if (line.name == "BEGIN") {
            open.push_back(Block{value, i});
            continue;
        }
        if (line.name == "END" && !open.empty()) {
            // An END closes the innermost component whatever name it gives, as libical reads it,
            // so that both see the same components.
            close(i, true);
            continue;
        }
        if (!open.empty()) open.back().properties.push_back(i);
    }
    while (!open.empty()) close(doc.lines.empty() ? 0 : doc.lines.size() - 1, false);
    return doc;
}

const Line* property(const Document& doc, const Block& block, std::string_view name) {
    for (size_t i : block.properties) {
        if (doc.lines[i].name == name) return &doc.lines[i];
    }
    return nullptr;
}

std::string unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char c = value[++i];
            out += c == 'n' || c == 'N' ? '\n' : c;
        } else {
            out += value[i];
        }
    }
    return out;
}

const Block* calendarOf(const Document& doc) {
    for (const auto& root : doc.roots) {
        if (root.name == "VCALENDAR") return &root;
    }
    return nullptr;
}

void Splice::dropBlock(const Block& block) {
    for (size_t i = block.begin; i <= block.end && i < dropped_.size(); ++i) dropped_[i] = true;
}

void Splice::insert(size_t beforeLine, std::string_view text) {
    std::string lines(text);
    if (doc_.newline == "\n") std::erase(lines, '\r');
    if (doc_.newline == "\r") std::erase(lines, '\n');
    inserts_.emplace(beforeLine, std::move(lines));
}

void Splice::insertLines(size_t beforeLine, std::string lines) {
    inserts_.emplace(beforeLine, std::move(lines));
}

void Splice::emitInserts(size_t at, std::string& out, size_t prefix) const {
    auto [from, to] = inserts_.equal_range(at);
    for (auto it = from; it != to; ++it) {
        // A last line without its line end gets one before anything follows it.
        if (out.size() > prefix && out.back() != doc_.newline.back()) out += doc_.newline;
        out += it->second;
    }
}

void Splice::emitLines(size_t from, size_t to, std::string& out, size_t prefix) const {
    for (size_t i = from; i < to && i < doc_.lines.size(); ++i) {
        emitInserts(i, out, prefix);
        if (!dropped_[i])
            out.append(doc_.text, doc_.lines[i].begin, doc_.lines[i].end - doc_.lines[i].begin);
    }
}

std::string Splice::result() const {
    const std::string& t = doc_.text;
    std::string out = t.substr(0, doc_.lines.empty() ? t.size() : doc_.lines.front().begin);
    size_t prefix = out.size();
    emitLines(0, doc_.lines.size(), out, prefix);
    emitInserts(doc_.lines.size(), out, prefix);
    return out;
}

std::string Splice::result(const Block& block) const {
    std::string out;
    emitLines(block.begin, block.end + 1, out, 0);
    return out;
}

std::set<std::string> zonesNamed(const Document& doc, const Block& block) {
    std::set<std::string> out;
    for (size_t i = block.begin; i <= block.end && i < doc.lines.size(); ++i) {
        const std::string& p = doc.lines[i].parameters;
        bool quoted = false;
        size_t start = 0;
        for (size_t k = 0; k <= p.size(); ++k) {
            if (k < p.size() && p[k] == '"') quoted = !quoted;
            if (k < p.size() && (p[k] != ';' || quoted)) continue;
            std::string_view one = std::string_view(p).substr(start, k - start);
            start = k + 1;
            size_t equals = one.find('=');
            if (equals == std::string_view::npos || upper(trimmed(one.substr(0, equals))) != "TZID")
                continue;
            std::string_view value = trimmed(one.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            out.emplace(value);
        }
    }
    return out;
}

std::string itemObject(const Document& doc, const std::function<bool(const Block&)>& item) {
    const Block* calendar = calendarOf(doc);
    if (!calendar) return "";
    std::set<std::string> zones;
    for (const auto& child : calendar->children) {
        if (item(child)) zones.merge(zonesNamed(doc, child));
    }
    Splice splice(doc);
    for (const auto& child : calendar->children) {
        const Line* tzid = child.name == "VTIMEZONE" ? property(doc, child, "TZID") : nullptr;
        std::string name = tzid ? unescape(tzid->value) : "";
        if (item(child) || (tzid && zones.count(std::string(trimmed(name))))) continue;
        splice.dropBlock(child);
    }
    std::string out = doc.text.substr(0, doc.lines.empty() ? 0 : doc.lines.front().begin);
    return out + splice.result(*calendar);
}

std::optional<std::string> remainder(const Document& doc) {
    const Block* calendar = calendarOf(doc);
    if (!calendar) return doc.text;
    for (const auto& child : calendar->children) {
        if (child.name != "VTIMEZONE") return doc.text;
    }
    if (doc.roots.size() == 1) return std::nullopt;
    Splice splice(doc);
    splice.dropBlock(*calendar);
    return splice.result();
}

std::string without(const Document& doc, const std::function<bool(const Block&)>& drop) {
    Splice splice(doc);
    if (const Block* calendar = calendarOf(doc)) {
        for (const auto& child : calendar->children) {
            if (drop(child)) splice.dropBlock(child);
        }
    }
    return splice.result();
}

}  // namespace olvex::platform::ical::text
