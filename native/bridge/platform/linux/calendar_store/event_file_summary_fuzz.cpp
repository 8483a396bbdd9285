// Feeds arbitrary bytes to the reader of event file summaries, as a damaged cache file would: it
// must refuse or read them, never crash, and what it reads must survive writing and reading again.
// The same bytes as a file's text give UIDs that a summary keeps as they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/calendar_store/event_file_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform::ical;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto read = eventFileLookOf(bytes)) {
        auto again = eventFileLookOf(eventFileSummary(*read));
        if (!again || again->uids != read->uids || again->spans != read->spans ||
            again->named != read->named) {
            __builtin_trap();
        }
    }
    EventFileLook look = eventFileLook(eventSpans(bytes), eventUidsOf(bytes), "/c/x.ics");
    auto back = eventFileLookOf(eventFileSummary(look));
    if (!back || back->uids != look.uids || back->spans != look.spans || back->named != look.named)
        __builtin_trap();
    return 0;
}
