/*
 * Resolves collection and item ids by exact, case-sensitive comparison, and settles which file a
 * UID held by several files is read from. The pointers handed out lead into the caller's vector,
 * which must outlive them and not reallocate.
 */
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
    // A name that is just ".ics" leaves no UID and gives empty, which namedAfter refuses to match.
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
        // The map's keys are views, so the text needs an owner: growing a deque at its end leaves
        // earlier strings in place, where a vector could move them and break the keys.
        if (!kept) uid = copies_.emplace_back(uid);
        sources_.emplace(uid, Source{i, named});
        return true;
    }
    if (it->second.file == i) return true;
    // A file named after the UID beats one that is not; between equals the lower index wins. After
    // file 0 (unnamed), file 2 (named) takes over, and file 3 (unnamed) then loses.
    const bool wins = named != it->second.named ? named : i < it->second.file;
    if (!wins) return false;
    if (replaced) *replaced = it->second.file;
    it->second = {i, named};
    return true;
}

std::vector<ItemReading> itemReadings(const std::vector<vdir::Collection>& collections,
                                      const std::string& id) {
    std::vector<ItemReading> readings;
    // Neither folder name holds a "/": the first two of the id end the account and the folder.
    const size_t first = id.find('/');
    const size_t second = first == std::string::npos ? first : id.find('/', first + 1);
    // An id that ends at its second slash has no UID, so only the bare reading is left.
    if (second != std::string::npos && second + 1 < id.size()) {
        std::string_view account(id.data(), first);
        std::string_view folder(id.data() + first + 1, second - first - 1);
        for (const auto& c : collections) {
            if (c.account == account && c.id == folder) {
                readings.push_back({&c, {}, id.substr(second + 1)});
                readings.push_back({nullptr, c.account, id.substr(second + 1)});
                break;
            }
        }
    }
    readings.push_back({nullptr, {}, id});
    return readings;
}

}  // namespace olvex::platform::vdir_ids
