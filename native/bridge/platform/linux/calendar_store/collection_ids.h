#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// The UID a file named after one would hold: its name without ".ics" (empty for another name).
std::string_view uidOfName(std::string_view path);

// Which file of a collection each UID is read from, told of the files in any order.
class FirstCopies {
  public:
    // Whether file i (at path) is where the UID is read from, as far as the files told so far
    // say; `replaced` is set to the file it takes the UID from, when it does. A UID that is
    // `kept` outlives this object and is looked at where it is; another is copied when it must be.
    bool take(size_t i, std::string_view path, std::string_view uid,
              std::optional<size_t>* replaced = nullptr, bool kept = false);
    bool holds(std::string_view uid) const { return sources_.count(uid) != 0; }
    // Room for this many UIDs, told before they are.
    void reserve(size_t uids) { sources_.reserve(uids); }
    // Once every file has been told: whether the UID is read from file i.
    bool isSource(size_t i, std::string_view uid) const {
        auto it = sources_.find(uid);
        return it != sources_.end() && it->second.file == i;
    }

  private:
    struct Source {
        size_t file;
        bool named;
    };
    std::unordered_map<std::string_view, Source> sources_;
    std::deque<std::string> copies_;  // the UIDs that sources_ views but nobody else keeps
};

// The same for the files of a listing, collection by collection, where most files are passed
// over unread: a file passed over that is named after the one UID it holds is only marked, and
// found by its name when another file of its collection holds the UID. `Files` holds pairs of
// a collection and a path (a text, or a reference to one), in store order.
template <class Files>
class ListingCopies {
  public:
    explicit ListingCopies(const Files& files)
        : files_(files), passedNamed_(files.size()), runOf_(files.size()) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (i == 0 || files[i].first != files[i - 1].first) runs_.emplace_back(i, i);
            runs_.back().second = i + 1;
            runOf_[i] = runs_.size() - 1;
        }
    }

    // File i, passed over, holds the one UID its name says; when a file told before holds it
    // too, its copy is not the one read, and that file is returned.
    std::optional<size_t> passedNamed(size_t i) {
        passedNamed_[i] = 1;
        const std::string& path = pathOf(i);
        const std::string_view uid = uidOfName(path);
        auto it = copies_.find(files_[i].first);
        if (it == copies_.end() || !it->second.holds(uid)) return std::nullopt;
        std::optional<size_t> replaced;
        it->second.take(i, path, uid, &replaced, true);
        return replaced;
    }

    // As FirstCopies::take, for file i.
    bool take(size_t i, std::string_view uid, std::optional<size_t>* replaced = nullptr) {
        // A file of the collection named after the UID, passed over, holds the copy read.
        const std::string& path = pathOf(i);
        std::string named(path, 0, path.rfind('/') + 1);
        named.append(uid).append(".ics");
        const auto [begin, end] = runs_[runOf_[i]];
        size_t low = begin, high = end;  // the first file of the run not before `named`
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (pathOf(middle) < named) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low < end && low != i && passedNamed_[low] && pathOf(low) == named) return false;
        return copies_[files_[i].first].take(i, path, uid, replaced);
    }

  private:
    const std::string& pathOf(size_t i) const { return files_[i].second; }

    const Files& files_;
    std::vector<char> passedNamed_;
    std::vector<std::pair<size_t, size_t>> runs_;  // each collection's files, [begin, end)
    std::vector<size_t> runOf_;                    // for each file, its collection's run
    std::unordered_map<const vdir::Collection*, FirstCopies> copies_;
};

// One way to read an item id: where the UID is looked for (one collection; the collections of
// one account; or, with neither, every collection, in store order) and the UID.
struct ItemReading {
    const vdir::Collection* collection = nullptr;
    std::string account;
    std::string uid;
    bool covers(const vdir::Collection& c) const {
        return collection ? &c == collection : account.empty() || c.account == account;
    }
};
// The readings of an id, the likelier first: "<account>/<folder>/<uid>" of a collection that
// exists, in that collection and then in the other collections of its account (where another
// writer may have moved the item, never into another account's copy of it); then the whole id
// as a bare UID, as ids were before they named their collection.
std::vector<ItemReading> itemReadings(const std::vector<vdir::Collection>& collections,
                                      const std::string& id);

}  // namespace olvex::platform::vdir_ids
