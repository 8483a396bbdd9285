#include "platform/linux/item_cache/screening.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/linux/vdir/parallel_reader.h"

namespace olvex::platform {
namespace {

// Files a thread stats at a time: enough that handing them out costs nothing beside the stats.
constexpr size_t kFilesPerStride = 256;

}  // namespace

Screening screenFiles(SummaryCache& cache, size_t n,
                      const std::function<const std::string&(size_t)>& files,
                      const std::vector<std::filesystem::path>& folders,
                      const std::function<Look(size_t, std::string_view)>& decide) {
    cache.load();
    // The files come folder by folder: the runs of each listed folder's files, by index.
    std::map<std::string_view, std::vector<std::pair<size_t, size_t>>> runs;
    for (const auto& folder : folders) runs[folder.native()];
    std::vector<std::pair<size_t, size_t>>* inFolder = nullptr;
    std::string_view lastFolder;
    bool anyKnown = false;  // a first run knows no folder, and stats nothing here
    for (size_t i = 0; i < n; ++i) {
        auto folder = folderAndName(files(i)).first;
        if (i == 0 || folder != lastFolder) {
            auto found = runs.find(folder);
            inFolder = found == runs.end() ? nullptr : &found->second;
            if (inFolder) inFolder->emplace_back(i, i);
            lastFolder = folder;
            anyKnown = anyKnown || cache.folder(folder) != nullptr;
        }
        if (inFolder) inFolder->back().second = i + 1;
    }
    auto nameAt = [&](size_t i) { return folderAndName(files(i)).second; };
    for (auto& [folder, folderRuns] : runs) {
        // One run in order, as a folder is listed, is searched where it lies; anything else is
        // gathered and sorted.
        if (folderRuns.size() <= 1) {
            auto [begin, end] =
                folderRuns.empty() ? std::pair<size_t, size_t>{0, 0} : folderRuns.front();
            bool sorted = true;
            for (size_t i = begin + 1; sorted && i < end; ++i) sorted = nameAt(i - 1) < nameAt(i);
            if (sorted) {
                // The cache asks in order of name, mostly: each search goes on from the last.
                size_t from = begin;
                cache.keepOnly(folder, [&, begin = begin, end = end](std::string_view name) {
                    if (from > begin && name < nameAt(from - 1)) from = begin;
                    for (int step = 0; step < 8 && from < end && nameAt(from) < name; ++step)
                        ++from;
                    size_t low = from, high = end;
                    while (low < high) {
                        size_t middle = low + (high - low) / 2;
                        if (nameAt(middle) < name) {
                            low = middle + 1;
                        } else {
                            high = middle;
                        }
                    }
                    from = low;
                    return low < end && nameAt(low) == name;
                });
                continue;
            }
        }
        std::vector<std::string_view> names;
        for (auto [begin, end] : folderRuns) {
            for (size_t i = begin; i < end; ++i) names.push_back(nameAt(i));
        }
        std::sort(names.begin(), names.end());
        cache.keepOnly(folder, names);
    }

    Screening screening{std::vector<Look>(n, Look::unknown), {}, cache.now()};
    if (!anyKnown) return screening;
    std::mutex wantedLock;
    vdir::forStrides(n, kFilesPerStride, [&](size_t begin, size_t end) {
        std::vector<std::pair<size_t, FileStamp>> wanted;
        const SummaryCache::Folder* kept = nullptr;
        std::string_view keptFolder;
        for (size_t i = begin; i < end; ++i) {
            const std::string& path = files(i);
            auto [folder, name] = folderAndName(path);
            if (i == begin || folder != keptFolder) {
                kept = cache.folder(folder);
                keptFolder = folder;
            }
            auto summary = kept ? kept->lookup(name) : std::nullopt;
            if (!summary) continue;
            auto stamp = stampOf(path);
            if (!stamp || !(*stamp == summary->first)) continue;
            screening.looks[i] = decide(i, summary->second);
            if (screening.looks[i] == Look::wanted) wanted.emplace_back(i, *stamp);
        }
        std::lock_guard guard(wantedLock);
        screening.wantedStamps.insert(screening.wantedStamps.end(), wanted.begin(), wanted.end());
    });
    std::sort(screening.wantedStamps.begin(), screening.wantedStamps.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return screening;
}

const FileStamp& Screening::stampOf(size_t i) const {
    auto found =
        std::lower_bound(wantedStamps.begin(), wantedStamps.end(), i,
                         [](const auto& entry, size_t index) { return entry.first < index; });
    return found->second;
}

}  // namespace olvex::platform
