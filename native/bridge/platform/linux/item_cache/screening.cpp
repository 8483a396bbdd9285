#include "platform/linux/item_cache/screening.h"

#include <algorithm>
#include <map>

#include "platform/linux/vdir/parallel_reader.h"

namespace olvex::platform {
namespace {

// Files a thread stats at a time: enough that handing them out costs nothing beside the stats.
constexpr size_t kFilesPerStride = 256;

}  // namespace

Screening screenFiles(SummaryCache& cache, size_t n,
                      const std::function<const std::string&(size_t)>& files,
                      const std::vector<std::filesystem::path>& folders,
                      const std::function<Look(size_t, std::string_view)>& decide,
                      KnownStamps* known) {
    cache.load();
    // The files come folder by folder: the names of each run of one folder's files.
    std::map<std::string_view, std::vector<std::string_view>> present;
    for (const auto& folder : folders) present[folder.native()];
    std::vector<std::string_view>* names = nullptr;
    std::string_view lastFolder;
    bool anyKnown = false;  // a first run knows no folder, and stats nothing here
    for (size_t i = 0; i < n; ++i) {
        auto [folder, name] = folderAndName(files(i));
        if (i == 0 || folder != lastFolder) {
            auto found = present.find(folder);
            names = found == present.end() ? nullptr : &found->second;
            lastFolder = folder;
            anyKnown = anyKnown || cache.folder(folder) != nullptr;
        }
        if (names) names->push_back(name);
    }
    for (auto& [folder, inFolder] : present) {
        if (!std::is_sorted(inFolder.begin(), inFolder.end()))
            std::sort(inFolder.begin(), inFolder.end());
        cache.keepOnly(folder, inFolder);
    }

    Screening screening{std::vector<Look>(n, Look::unknown), std::vector<FileStamp>(n),
                        cache.now()};
    if (!anyKnown) return screening;
    std::vector<uint8_t> statted(known ? n : 0);
    vdir::forStrides(n, kFilesPerStride, [&](size_t begin, size_t end) {
        const SummaryCache::Folder* kept = nullptr;
        KnownStamps::InFolder knownHere;
        std::string_view keptFolder;
        for (size_t i = begin; i < end; ++i) {
            const std::string& path = files(i);
            auto [folder, name] = folderAndName(path);
            if (i == begin || folder != keptFolder) {
                kept = cache.folder(folder);
                if (known) knownHere = known->in(folder);
                keptFolder = folder;
            }
            auto summary = kept ? kept->lookup(name) : std::nullopt;
            if (!summary) continue;
            auto stamp = knownHere.find(name);
            const bool stat = !stamp;
            if (stat) stamp = stampOf(path);
            if (!stamp || !(*stamp == summary->first)) continue;
            if (known && stat) statted[i] = 1;
            screening.stamps[i] = *stamp;
            screening.looks[i] = decide(i, summary->second);
        }
    });
    for (size_t i = 0; i < statted.size(); ++i) {
        if (statted[i]) known->remember(files(i), screening.stamps[i]);
    }
    return screening;
}

}  // namespace olvex::platform
