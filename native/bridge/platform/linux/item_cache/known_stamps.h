#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/linux/item_cache/summary_cache.h"
#include "platform/linux/watch/folder_watch.h"

namespace olvex::platform {

// The stamps that stat gave of files, kept while a folder watch promises that nothing was
// reported of them since: a long-running process then stats only what changed.
class KnownStamps {
    struct Known {
        FileStamp stamp;
        FolderWatch::Mark at = 0;
    };
    using Names = std::unordered_map<std::string, Known, FolderWatch::NameHash, std::equal_to<>>;

  public:
    explicit KnownStamps(const FolderWatch& watch) : watch_(watch) {}

    // The stamps known of one folder's files, for many lookups in a row; valid until the next
    // remember() or the watch's next refresh, and safe on several threads until then.
    class InFolder {
      public:
        // The stamp of the file whose summary was kept with `summaryStamp`, when the watch
        // promises it has not changed since it was remembered, or since its folder settled.
        std::optional<FileStamp> find(std::string_view name, const FileStamp& summaryStamp) const;

      private:
        friend class KnownStamps;
        const FolderWatch::Folder* watched = nullptr;
        const Names* names = nullptr;
        std::optional<FolderWatch::Mark> settled;
    };
    InFolder in(std::string_view folder) const;

    // The stamp stat gave of the file at path after the watch's last refresh.
    void remember(const std::string& path, const FileStamp& stamp);
    // Every file of the folder, as listed after the watch's last refresh, had the stamp its
    // summary was kept with: each keeps it, and its summary, until something is reported of it.
    // The stamps remembered one by one are then of no more use.
    void settled(std::string_view folder);
    // Whether that holds still: the folder was settled and nothing was reported of it since.
    bool quiet(std::string_view folder) const;

  private:
    const FolderWatch& watch_;
    std::map<std::string, Names, std::less<>> folders_;
    std::map<std::string, FolderWatch::Mark, std::less<>> settled_;
};

}  // namespace olvex::platform
