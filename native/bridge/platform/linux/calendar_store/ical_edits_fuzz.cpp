// Feeds arbitrary text to the writer's line model: written back unchanged it is the same bytes,
// and an edit of the first event item's title, then a copy of that event added, never crash and
// read back with the new title and the copy.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/linux/calendar_store/ical_edits.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform;
    icalerror_set_errors_are_fatal(0);
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;  // libical reads up to the first NUL
    if (ical::text::Splice(ical::text::parse(text)).result() != text) __builtin_trap();
    auto object = ical::parseObject(text, ical::Dates::whole);
    if (!object) return 0;
    ical::TextEdit unchanged(text, object.get());
    if (unchanged.result() != text) __builtin_trap();
    // The store edits the components of items (those with a UID), found as it finds them.
    auto partOf = [](icalcomponent* calendar, const std::string* uid) -> icalcomponent* {
        for (const auto& item : ical::itemsOf(calendar, ICAL_VEVENT_COMPONENT)) {
            if (uid && item.uid != *uid) continue;
            return item.master ? item.master : item.overrides.front();
        }
        return nullptr;
    };
    icalcomponent* event = partOf(object.get(), nullptr);
    if (!event) return 0;
    const std::string uid = ical::uidOf(event);
    ical::setText(event, ICAL_SUMMARY_PROPERTY, std::string("Fuzzed, title"));
    std::string edited;
    try {
        edited = unchanged.result();
    } catch (const std::runtime_error&) {
        return 0;  // a component the text does not show is refused, not guessed at
    }
    auto again = ical::parseObject(edited, ical::Dates::whole);
    if (!again) __builtin_trap();
    icalcomponent* first = partOf(again.get(), &uid);
    if (!first || ical::textOf(first, ICAL_SUMMARY_PROPERTY) != "Fuzzed, title") __builtin_trap();

    // A copy is written from the lines of the event it was made from.
    auto copies = [](icalcomponent* calendar) {
        int n = 0;
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             c; c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            n += ical::textOf(c, ICAL_SUMMARY_PROPERTY) == "Fuzzed copy";
        }
        return n;
    };
    int before = copies(again.get());
    icalcomponent* copy = icalcomponent_new_clone(event);
    ical::setText(copy, ICAL_SUMMARY_PROPERTY, std::string("Fuzzed copy"));
    icalcomponent_add_component(object.get(), copy);
    try {
        edited = unchanged.result();
    } catch (const std::runtime_error&) {
        return 0;
    }
    again = ical::parseObject(edited, ical::Dates::whole);
    if (!again || copies(again.get()) != before + 1) __builtin_trap();
    return 0;
}
