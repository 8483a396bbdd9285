#pragma once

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
