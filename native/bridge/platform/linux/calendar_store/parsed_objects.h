#pragma once

#include <libical/ical.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/linux/item_cache/summary_cache.h"

namespace olvex::platform::ical {

// The parsed objects of the event files a listing used, kept for the next listing of a store
// that lives on (the tool server lists again and again; a one-shot command lists once, and keeps
// nothing): each is used again only while its file keeps the stamp it was parsed at, and only
// for reading. What one listing keeps is bounded by the bytes of the files' texts.
class ParsedObjects {
  public:
    using Object = std::shared_ptr<icalcomponent>;
    static constexpr size_t kMostTextBytes = 8u << 20;

    // The object parsed from the file at path when it had that stamp, and the bytes of its
    // text; a null object when none is kept.
    struct Found {
        Object object;
        size_t textBytes = 0;
    };
    Found find(const std::string& path, const FileStamp& stamp) const;
    // Begins a listing.
    void begin();
    // An object the listing used, parsed from textBytes of the file at path with that stamp.
    void used(const std::string& path, const FileStamp& stamp, Object object, size_t textBytes);
    // Ends the listing: from the second listing on, what it used is kept for the next.
    void end();
    void clear();

  private:
    struct Kept {
        FileStamp stamp;
        Object object;
        size_t textBytes = 0;
    };
    std::unordered_map<std::string, Kept> kept_, next_;
    size_t nextBytes_ = 0;
    int listings_ = 0;
};

}  // namespace olvex::platform::ical
