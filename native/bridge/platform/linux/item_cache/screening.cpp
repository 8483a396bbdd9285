#include "platform/linux/item_cache/screening.h"

#include <algorithm>
#include <map>
#include <set>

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
    // The files come folder by folder: the names of each run of one folder's files. A folder
    // whose every file `known` found as its summary says, with nothing reported of it since,
    // has the same files and summaries now: it is neither listed here nor stat-ed.
    std::map<std::string_view, std::vector<std::string_view>> present;
    for (const auto& folder : folders) present[folder.native()];
    std::set<std::string_view> quiet;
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
            if (known && known->quiet(folder)) {
                quiet.insert(folder);
                if (found != present.end()) present.erase(found);
                names = nullptr;
            }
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
        bool quietHere = false;
        std::string_view keptFolder;
        for (size_t i = begin; i < end; ++i) {
            const std::string& path = files(i);
            auto [folder, name] = folderAndName(path);
            if (i == begin || folder != keptFolder) {
                kept = cache.folder(folder);
                if (known) knownHere = known->in(folder);
                quietHere = quiet.count(folder) != 0;
                keptFolder = folder;
            }
            auto summary = kept ? kept->lookup(name) : std::nullopt;
            if (!summary) continue;
            std::optional<FileStamp> stamp;
            if (quietHere) stamp = summary->first;
            if (!stamp) stamp = knownHere.find(name, summary->first);
            const bool stat = !stamp;
            if (stat) stamp = stampOf(path);
            if (!stamp || !(*stamp == summary->first)) continue;
            if (known && stat) statted[i] = 1;
            screening.stamps[i] = *stamp;
            screening.looks[i] = decide(i, summary->second);
        }
    });
    if (known) {
        // A folder whose every file was found as its summary says settles; of the others, the
        // stamps stat gave are remembered one by one.
        for (size_t begin = 0; begin < n;) {
            std::string_view folder = folderAndName(files(begin)).first;
            size_t end = begin;
            bool all = true;
            for (; end < n && folderAndName(files(end)).first == folder; ++end)
                all = all && screening.looks[end] != Look::unknown;
            if (all) {
                known->settled(folder);
            } else {
                for (size_t i = begin; i < end; ++i) {
                    if (statted[i]) known->remember(files(i), screening.stamps[i]);
                }
            }
            begin = end;
        }
    }
    return screening;
}

}  // namespace olvex::platform
