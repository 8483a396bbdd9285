#include "platform/linux/calendar_store/parsed_objects.h"

namespace olvex::platform::ical {

ParsedObjects::Found ParsedObjects::find(const std::string& path, const FileStamp& stamp) const {
    auto found = kept_.find(path);
    if (found == kept_.end() || !(found->second.stamp == stamp)) return {};
    return {found->second.object, found->second.textBytes};
}

void ParsedObjects::begin() {
    ++listings_;
    next_.clear();
    nextBytes_ = 0;
}

void ParsedObjects::used(const std::string& path, const FileStamp& stamp, Object object,
                         size_t textBytes) {
    if (listings_ < 2 || nextBytes_ + textBytes > kMostTextBytes) return;
    nextBytes_ += textBytes;
    next_.insert_or_assign(path, Kept{stamp, std::move(object), textBytes});
}

void ParsedObjects::end() {
    kept_ = std::move(next_);
    next_.clear();
}

void ParsedObjects::clear() {
    kept_.clear();
    next_.clear();
    listings_ = 0;
}

}  // namespace olvex::platform::ical
