#pragma once

#include <filesystem>
#include <string>

#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/vdir_event_store.h"

namespace olvex::platform {

// An item's file, read under its collection's lock when it is about to change: the text as it
// was read, and libical's reading of it.
struct VdirEventStore::Located {
    const vdir::Collection* collection = nullptr;
    std::filesystem::path path;
    ical::Component object;
    ical::Item item;
    std::string text;
};

// A UID names its file when it is a plain file name, as the files we write are named.
inline bool usableAsFileName(const std::string& uid) {
    return !uid.empty() && uid.size() < 200 && uid.front() != '.' &&
           uid.find('/') == std::string::npos && uid.find('\0') == std::string::npos;
}

}  // namespace olvex::platform
