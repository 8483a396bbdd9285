#include "platform/linux/calendar_store/event_file_summary.h"

#include <algorithm>
#include <charconv>

#include "platform/linux/calendar_store/ical_text.h"
#include "platform/linux/item_cache/summary_cache.h"

namespace olvex::platform::ical {

std::vector<std::string> eventUidsOf(std::string_view text) {
    const text::Document doc = text::parse(std::string(text));
    std::vector<std::string> uids;
    const text::Block* calendar = text::calendarOf(doc);
    if (!calendar) return uids;
    for (const auto& block : calendar->children) {
        if (block.name != "VEVENT") continue;
        const text::Line* line = text::property(doc, block, "UID");
        if (!line) continue;
        std::string uid = text::unescape(line->value);
        if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(std::move(uid));
    }
    return uids;
}

// "U", then the UIDs as one field of fields, then the spans as spansSummary writes them.
std::string eventFileSummary(const EventFileLook& look) {
    std::string uids;
    for (const auto& uid : look.uids) appendField(uids, uid);
    std::string out;
    appendField(out, "U");
    appendField(out, uids);
    return out + spansSummary(look.spans);
}

std::optional<EventFileLook> eventFileLookOf(std::string_view summary) {
    auto fields = fieldsOf(summary);
    if (!fields || fields->size() < 3 || (*fields)[0] != "U") return std::nullopt;
    const std::string_view uidField = (*fields)[1];
    auto uids = fieldsOf(uidField);
    const size_t rest = static_cast<size_t>(uidField.data() + uidField.size() - summary.data());
    auto spans = spansOfSummary(summary.substr(rest));
    if (!uids || !spans) return std::nullopt;
    return EventFileLook{std::move(*spans), {uids->begin(), uids->end()}};
}

}  // namespace olvex::platform::ical
