#include "platform/linux/calendar_store/collection_ids.h"

#include <algorithm>

namespace olvex::platform::vdir_ids {

std::string collectionIdentifier(const vdir::Collection& collection) {
    return collection.account + "/" + collection.id;
}

std::vector<const vdir::Collection*> collectionsNamed(
    const std::vector<vdir::Collection>& collections, std::string_view id) {
    std::vector<const vdir::Collection*> named;
    const bool bare = id.find('/') == std::string_view::npos;
    for (const auto& c : collections) {
        if (bare ? c.id == id : collectionIdentifier(c) == id) named.push_back(&c);
    }
    return named;
}

std::string_view uidOfName(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() <= 4 || !name.ends_with(".ics")) return {};
    return name.substr(0, name.size() - 4);
}

bool namedAfter(std::string_view path, std::string_view uid) {
    return !uid.empty() && uidOfName(path) == uid;
}

bool FirstCopies::take(size_t i, std::string_view path, std::string_view uid,
                       std::optional<size_t>* replaced, bool kept) {
    const bool named = namedAfter(path, uid);
    auto it = sources_.find(uid);
    if (it == sources_.end()) {
        if (!kept) uid = copies_.emplace_back(uid);
        sources_.emplace(uid, Source{i, named});
        return true;
    }
    if (it->second.file == i) return true;
    const bool wins = named != it->second.named ? named : i < it->second.file;
    if (!wins) return false;
    if (replaced) *replaced = it->second.file;
    it->second = {i, named};
    return true;
}

ListingCopies::ListingCopies(const Files& files)
    : files_(files), passedNamed_(files.size()), runOf_(files.size()) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (i == 0 || files[i].first != files[i - 1].first) runs_.emplace_back(i, i);
        runs_.back().second = i + 1;
        runOf_[i] = runs_.size() - 1;
    }
}

std::optional<size_t> ListingCopies::passedNamed(size_t i) {
    passedNamed_[i] = 1;
    const std::string& path = files_[i].second;
    const std::string_view uid = uidOfName(path);
    auto it = copies_.find(files_[i].first);
    if (it == copies_.end() || !it->second.holds(uid)) return std::nullopt;
    std::optional<size_t> replaced;
    it->second.take(i, path, uid, &replaced, true);
    return replaced;
}

bool ListingCopies::take(size_t i, std::string_view uid, std::optional<size_t>* replaced) {
    // A file of the collection named after the UID, passed over, holds the copy that is read.
    const std::string& path = files_[i].second;
    std::string named(path, 0, path.rfind('/') + 1);
    named.append(uid).append(".ics");
    const auto [begin, end] = runs_[runOf_[i]];
    auto first = files_.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = files_.begin() + static_cast<std::ptrdiff_t>(end);
    auto at = std::lower_bound(
        first, last, named, [](const auto& file, const std::string& p) { return file.second < p; });
    if (at != last && at->second == named) {
        const size_t j = static_cast<size_t>(at - files_.begin());
        if (j != i && passedNamed_[j]) return false;
    }
    return copies_[files_[i].first].take(i, path, uid, replaced);
}

std::vector<ItemReading> itemReadings(const std::vector<vdir::Collection>& collections,
                                      const std::string& id) {
    std::vector<ItemReading> readings;
    // Neither folder name holds a "/": the first two of the id end the account and the folder.
    const size_t first = id.find('/');
    const size_t second = first == std::string::npos ? first : id.find('/', first + 1);
    if (second != std::string::npos && second + 1 < id.size()) {
        std::string_view account(id.data(), first);
        std::string_view folder(id.data() + first + 1, second - first - 1);
        for (const auto& c : collections) {
            if (c.account == account && c.id == folder) {
                readings.push_back({&c, id.substr(second + 1)});
                break;
            }
        }
    }
    readings.push_back({nullptr, id});
    return readings;
}

}  // namespace olvex::platform::vdir_ids
