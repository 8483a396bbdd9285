#include "platform/linux/item_cache/screening.h"

#include <algorithm>
#include <map>
#include <mutex>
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
    // Only the rows of the folders looked at are read: a listing of reminders leaves the
    // events' summaries in the file.
    std::vector<std::string_view> looked;
    for (const auto& folder : folders) looked.push_back(folder.native());
    for (size_t i = 0; i < n; ++i) {
        std::string_view folder = folderAndName(files(i)).first;
        if (looked.empty() || looked.back() != folder) looked.push_back(folder);
    }
    cache.load(looked);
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

    Screening screening{std::vector<Look>(n, Look::unknown), {}, cache.now()};
    if (!anyKnown) return screening;
    // What stat gave for the files of a summary, by index, for `known`.
    std::vector<std::pair<size_t, FileStamp>> statted;
    std::mutex lock;
    vdir::forStrides(n, kFilesPerStride, [&](size_t begin, size_t end) {
        std::vector<std::pair<size_t, FileStamp>> wantedHere, stattedHere;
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
            if (known && stat) stattedHere.emplace_back(i, *stamp);
            screening.looks[i] = decide(i, summary->second);
            if (screening.looks[i] == Look::wanted) wantedHere.emplace_back(i, *stamp);
        }
        std::lock_guard guard(lock);
        screening.wantedStamps.insert(screening.wantedStamps.end(), wantedHere.begin(),
                                      wantedHere.end());
        statted.insert(statted.end(), stattedHere.begin(), stattedHere.end());
    });
    auto byIndex = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(screening.wantedStamps.begin(), screening.wantedStamps.end(), byIndex);
    std::sort(statted.begin(), statted.end(), byIndex);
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
                auto at = std::lower_bound(statted.begin(), statted.end(),
                                           std::pair<size_t, FileStamp>{begin, {}}, byIndex);
                for (; at != statted.end() && at->first < end; ++at)
                    known->remember(files(at->first), at->second);
            }
            begin = end;
        }
    }
    return screening;
}

const FileStamp& Screening::stampOf(size_t i) const {
    auto found = std::lower_bound(wantedStamps.begin(), wantedStamps.end(), i,
                                  [](const std::pair<size_t, FileStamp>& entry, size_t index) {
                                      return entry.first < index;
                                  });
    return found->second;
}

}  // namespace olvex::platform
