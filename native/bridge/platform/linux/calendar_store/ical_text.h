#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A file's iCalendar text as its own lines, so that a write changes only the lines it means to
// and every other byte stays as the user's program wrote it (folding, line ends, a BOM, order,
// names and parameters libical does not know).
namespace olvex::platform::ical::text {

// One content line as it stands in the file: its folded continuation lines and its line end
// included.
struct Line {
    size_t begin = 0, end = 0;  // bytes of the file
    std::string name;           // upper case; empty for a blank line
    std::string parameters;     // unfolded, from the ';' after the name up to the value
    std::string value;          // unfolded, after the first ':' outside quotes, still escaped
};

// BEGIN:NAME ... END:NAME, with the lines and components directly inside it.
struct Block {
    std::string name;    // upper case
    size_t begin = 0;    // index of the BEGIN line
    size_t end = 0;      // index of the END line; the last line of a file that never ends it
    bool closed = true;  // false when END is missing: nothing goes before its last line
    std::vector<size_t> properties;
    std::vector<Block> children;
};

struct Document {
    std::string text;
    std::vector<Line> lines;   // the first begins after a BOM
    std::vector<Block> roots;  // the top-level components, VCALENDAR as a rule
    std::string newline;       // the file's own line end: "\r\n", "\n" or "\r"
};

Document parse(std::string text);

// The first line of `name` among the block's own properties; null when it has none.
const Line* property(const Document& doc, const Block& block, std::string_view name);
// A TEXT value with its escapes undone (\\, \; \, \n \N).
std::string unescape(std::string_view value);

// Line-level changes of a document: lines dropped and texts put before a line (or at the end,
// at lines.size()). Texts at one place come out in the order they were put there.
class Splice {
  public:
    explicit Splice(const Document& doc) : doc_(doc), dropped_(doc.lines.size()) {}
    void drop(size_t line) { dropped_.at(line) = true; }
    void dropBlock(const Block& block);
    // Text in libical's form (CRLF lines) is written with the file's line ends.
    void insert(size_t beforeLine, std::string_view text);
    // Lines already in the file's form, such as a copy of some of its own, go in as they are.
    void insertLines(size_t beforeLine, std::string lines);
    std::string result() const;
    // The lines of one component with the changes made inside it.
    std::string result(const Block& block) const;

  private:
    // What goes before line `at`, and lines [from, to) each after what goes before it; `prefix`
    // is where the lines begin in `out`.
    void emitInserts(size_t at, std::string& out, size_t prefix) const;
    void emitLines(size_t from, size_t to, std::string& out, size_t prefix) const;

    const Document& doc_;
    std::vector<bool> dropped_;
    std::multimap<size_t, std::string> inserts_;
};

// The document without the top-level components inside its first VCALENDAR that `drop`
// chooses; every other byte kept, other VCALENDAR objects too.
std::string without(const Document& doc, const std::function<bool(const Block&)>& drop);

// A file of one item made from this one: its first VCALENDAR alone (and the bytes before it, a
// BOM), with only the top-level components that `item` chooses and the VTIMEZONEs whose TZID
// their lines name.
std::string itemObject(const Document& doc, const std::function<bool(const Block&)>& item);

// What is left of a file once a write has taken from its first VCALENDAR all but zones: the
// file without that object, or nothing when the file holds no other (then the file goes). A
// first VCALENDAR that still holds more than zones leaves the text as it is.
std::optional<std::string> remainder(const Document& doc);

// The first VCALENDAR of a document; null when there is none.
const Block* calendarOf(const Document& doc);

// The TZID parameters of a component's lines and its components' lines.
std::set<std::string> zonesNamed(const Document& doc, const Block& block);

}  // namespace olvex::platform::ical::text
