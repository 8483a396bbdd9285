#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/linux/item_cache/summary_cache.h"
#include "platform/linux/watch/folder_watch.h"

namespace olvex::platform {

// The stamps that stat gave of files, kept while a folder watch promises that nothing was
// reported of them since: a long-running process then stats only what changed.
class KnownStamps {
  public:
    explicit KnownStamps(const FolderWatch& watch) : watch_(watch) {}

    // The file's stamp, when the watch promises it has not changed since it was remembered;
    // safe on several threads between two remember() calls.
    std::optional<FileStamp> find(const std::string& path) const;
    // The stamp stat gave of the file after the watch's last refresh.
    void remember(const std::string& path, const FileStamp& stamp);

  private:
    const FolderWatch& watch_;
    std::unordered_map<std::string, std::pair<FileStamp, FolderWatch::Mark>> known_;
};

}  // namespace olvex::platform
