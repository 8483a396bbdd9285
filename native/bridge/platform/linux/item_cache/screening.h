#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/item_cache/known_stamps.h"
#include "platform/linux/item_cache/summary_cache.h"

namespace olvex::platform {

// What a look at a file through its kept summary decided, before any file is read.
enum class Look : uint8_t {
    unknown,  // no summary of it holds: read it, and keep the summary of what is read
    wanted,   // its summary holds and asks for the file to be read
    skipped,  // its summary holds and tells all the caller needs of it: it is not read
};

struct Screening {
    std::vector<Look> looks;  // one per file
    // The stamps of the files looked at as wanted, by index: a store of many files holds a look
    // per file and a stamp per file it reads.
    std::vector<std::pair<size_t, FileStamp>> wantedStamps;
    int64_t statTime = 0;  // for keep(), taken before any file was stat-ed

    // The stamp of a file looked at as wanted.
    const FileStamp& stampOf(size_t i) const;
};

// Loads the cache and looks at every file, on a few threads: a file the cache has a summary of
// is stat-ed and, while the summary holds, decide(i, summary) gives its look (unknown for a
// summary it cannot read); a file without one is left unknown, to be stamped as it is opened.
// `files(i)` is the path of the i-th of n files; `folders` are the folders listed whole, whose
// files gone are forgotten. decide runs on several threads at once. With `known`, a file whose
// stamp it knows is not stat-ed, and the stamps stat gives are left there.
Screening screenFiles(SummaryCache& cache, size_t n,
                      const std::function<const std::string&(size_t)>& files,
                      const std::vector<std::filesystem::path>& folders,
                      const std::function<Look(size_t, std::string_view)>& decide,
                      KnownStamps* known = nullptr);

}  // namespace olvex::platform
