#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/vdir/collections.h"

// How the vdir store names its collections and their items. vdirsyncer names collections after
// the server's, so `calendar` or `tasks` repeat across accounts: a collection's identifier is
// always its account's folder name, "/" and its own folder name, whether or not another account
// has that name today, so that an id once printed keeps naming the same collection. An item's
// identifier is its collection's, "/" and its UID: one UID in two collections is two items.
namespace olvex::platform::vdir_ids {

std::string collectionIdentifier(const vdir::Collection& collection);

// The collections an id names: the one whose identifier it is; for a bare folder name (no "/"),
// every collection of that name, in store order.
std::vector<const vdir::Collection*> collectionsNamed(
    const std::vector<vdir::Collection>& collections, std::string_view id);

// Whether an item file is named after the UID it holds, as the files we and vdirsyncer write
// are: within a collection, the copy of a UID that several files hold is read from the file
// named after it (where a lookup by id looks first), else from the first file by name.
bool namedAfter(std::string_view path, std::string_view uid);

// Which file of a collection each UID is read from, as the files come in name order.
class FirstCopies {
  public:
    // Whether file i (at path) is where the UID is read from, as far as the files so far tell;
    // `replaced` is set to the file it takes the UID from, when it does.
    bool take(size_t i, std::string_view path, const std::string& uid,
              std::optional<size_t>* replaced = nullptr);
    // Once every file has been taken: whether the UID is read from file i.
    bool isSource(size_t i, std::string_view uid) const {
        auto it = sources_.find(uid);
        return it != sources_.end() && it->second.file == i;
    }

  private:
    struct Source {
        size_t file;
        bool named;
    };
    std::map<std::string, Source, std::less<>> sources_;
};

// One way to read an item id: the collection it names (null for every collection, in store
// order) and the UID looked for there.
struct ItemReading {
    const vdir::Collection* collection = nullptr;
    std::string uid;
};
// The readings of an id, the likelier first: "<account>/<folder>/<uid>" of a collection that
// exists; then the whole id as a bare UID, as ids were before they named their collection.
std::vector<ItemReading> itemReadings(const std::vector<vdir::Collection>& collections,
                                      const std::string& id);

}  // namespace olvex::platform::vdir_ids
