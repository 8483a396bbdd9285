// Feeds arbitrary bytes to the reader of event file summaries, as a damaged cache file would: it
// must refuse or read them, never crash, and what it reads must survive writing and reading again.
// The same bytes as a file's text give a look (UIDs, spans, periods) that a summary keeps as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/calendar_store/event_file_summary.h"
#include "platform/linux/calendar_store/ical_prefilter.h"

namespace {

using olvex::platform::ical::DayPeriod;
using olvex::platform::ical::EventFileLook;

// The periods a summary keeps: none when no span repeats plainly, or the spans are unknown.
std::vector<DayPeriod> keptPeriods(const EventFileLook& look) {
    if (!look.spans || std::none_of(look.periods.begin(), look.periods.end(),
                                    [](const DayPeriod& p) { return p.step != 0; }))
        return {};
    return look.periods;
}

bool same(const EventFileLook& a, const EventFileLook& b) {
    return a.uids == b.uids && a.spans == b.spans && a.named == b.named && a.whole == b.whole &&
           a.recorded == b.recorded && a.recordless == b.recordless &&
           keptPeriods(a) == keptPeriods(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform::ical;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto read = eventFileLookOf(bytes)) {
        auto again = eventFileLookOf(eventFileSummary(*read));
        if (!again || !same(*again, *read)) __builtin_trap();
    }
    EventFileLook look = eventFileLookOfText(bytes, "/c/x.ics");
    auto back = eventFileLookOf(eventFileSummary(look));
    if (!back || !same(*back, look)) __builtin_trap();
    return 0;
}
