#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/watch/folder_watch.h"

namespace olvex::platform {

// The last answers of one operation of a store, each by its exact arguments, kept for as long as
// a folder watch reports nothing at all of the folders it read: a long-running process answers a
// repeated call on an unchanged store without looking at a file. Without a watch, or where the
// watch cannot promise (a folder not watched, a queue overflow, an entry it cannot see), nothing
// is kept or found, and the store reads the files as it does without one.
template <class Key, class Answer>
class HeldAnswers {
  public:
    // What an answer was made from besides its folders: its generation of the store's listing
    // of collections and settings, and the watch's mark taken before the call looked at anything.
    struct Made {
        uint64_t generation = 0;
        FolderWatch::Mark at = 0;
    };

    // At most `most` answers, together of at most `mostBytes` (as the caller counts them).
    explicit HeldAnswers(size_t most = 4, size_t mostBytes = 16u << 20)
        : most_(most), mostBytes_(mostBytes) {}

    // The answer kept for `key`, when it was made in `generation` and nothing was reported of
    // its folders since.
    const Answer* find(const FolderWatch* watch, const Key& key, uint64_t generation) const {
        if (!watch) return nullptr;
        for (const auto& held : held_) {
            if (held.made.generation != generation || !(held.key == key)) continue;
            return quiet(*watch, held.folders, held.made.at) ? &held.answer : nullptr;
        }
        return nullptr;
    }

    // Keeps the answer made for `key` from the files of `folders`, of `bytes`, in place of the
    // oldest kept, unless something was reported of them while it was made.
    void keep(const FolderWatch* watch, Key key, Made made, std::vector<std::string> folders,
              Answer answer, size_t bytes) {
        // Those of another generation are never found again.
        std::erase_if(held_, [&](const Held& held) {
            const bool gone = held.key == key || held.made.generation != made.generation;
            if (gone) bytes_ -= held.bytes;
            return gone;
        });
        if (!watch || bytes > mostBytes_ || !quiet(*watch, folders, made.at)) return;
        while (!held_.empty() && (held_.size() >= most_ || bytes_ + bytes > mostBytes_)) {
            bytes_ -= held_.front().bytes;
            held_.pop_front();
        }
        held_.push_back({std::move(key), made, std::move(folders), std::move(answer), bytes});
        bytes_ += bytes;
    }

    void clear() {
        held_.clear();
        bytes_ = 0;
    }

  private:
    static bool quiet(const FolderWatch& watch, const std::vector<std::string>& folders,
                      FolderWatch::Mark since) {
        return std::all_of(folders.begin(), folders.end(), [&](const std::string& path) {
            const FolderWatch::Folder* folder = watch.folder(path);
            return folder && folder->quietSince(since);
        });
    }

    struct Held {
        Key key;
        Made made;
        std::vector<std::string> folders;
        Answer answer;
        size_t bytes;
    };
    size_t most_, mostBytes_;
    size_t bytes_ = 0;
    std::deque<Held> held_;
};

}  // namespace olvex::platform
