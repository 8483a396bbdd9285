#include "platform/event_store.h"

#include <algorithm>

namespace olvex::platform {

std::vector<Event> EventStore::earliestEvents(
    StoreInstant start, StoreInstant end, const std::optional<std::vector<CalendarInfo>>& calendars,
    size_t most, const std::function<bool(const Event&)>& keep) {
    std::vector<Event> found = events(start, end, calendars);
    std::erase_if(found, [&](const Event& e) { return !keep(e); });
    std::stable_sort(found.begin(), found.end(),
                     [](const Event& a, const Event& b) { return a.startDate < b.startDate; });
    if (found.size() > most) found.resize(most);
    return found;
}

}  // namespace olvex::platform
