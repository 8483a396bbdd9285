#pragma once

#include <libical/ical.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/calendar_store/ical_text.h"

// Writes back what a save changed in libical's reading of a file as edits of the file's own
// text: libical reads the meaning and may write new lines, but the lines of what did not change
// stay byte for byte as they were.
namespace olvex::platform::ical {

class TextEdit {
  public:
    // `calendar` is libical's reading of `text` (of its first VCALENDAR); each of its components
    // is paired with the text's by kind and identity (UID, RECURRENCE-ID, TZID) and gets a mark
    // (an X-property of a name no file can hold) by which it is found again after the edit.
    TextEdit(std::string text, icalcomponent* calendar);

    // The file's text with what changed since in the tree: properties of a name whose values
    // changed get new lines in place of theirs (values only added are written after the old
    // ones), removed components lose their lines, new ones are written before their parent's
    // END (a VTIMEZONE before the first component). A new component made as a copy of one of
    // the file's (a clone, which carries its mark) is written as that one's own lines edited the
    // same way, so that it keeps what libical does not know and spells the rest as the file
    // does. Throws std::runtime_error when a changed component cannot be found in the text, or
    // when the new text would not read as the edited tree.
    std::string result() const;

    const text::Document& document() const { return doc_; }

  private:
    struct Node {
        const text::Block* block = nullptr;  // null when the text holds no such component
        std::map<std::string, std::vector<std::string>> properties;  // by name, in order
        std::vector<int> children;
        int parent = -1;  // none for the calendar
    };
    int mark(icalcomponent* c, const text::Block* block, int parent);
    void visit(icalcomponent* c, int id, text::Splice& splice) const;
    std::optional<std::string> copiedLines(icalcomponent* copy) const;

    icalcomponent* calendar_;
    text::Document doc_;
    std::vector<Node> nodes_;
};

// A component as new lines of a file, without marks.
std::string newText(icalcomponent* component);

}  // namespace olvex::platform::ical
