#include "platform/linux/watch/held_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Folders {
    platform::testing::ScopedHome home;
    fs::path one = home.path() / "one", two = home.path() / "two";
    Folders() {
        for (const auto& f : {one, two}) {
            fs::create_directories(f);
            write(f / "a.ics", "A");
        }
    }
    std::vector<std::string> both() const { return {one.string(), two.string()}; }
};

// An answer held while the watch reports nothing of its folders, and found by its key and
// generation only; whatever the watch reports or cannot promise after it was made, it is gone.
TEST(HeldAnswers, AnAnswerIsFoundOnlyWhileNothingIsReportedOfItsFolders) {
    struct Case {
        const char* what;
        std::function<void(Folders&, FolderWatch&)> after;  // after the answer was kept
        bool found;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Folders&, FolderWatch&) {}, true},
        {"a file of the second folder written",
         [](Folders& f, FolderWatch&) { write(f.two / "a.ics", "B"); }, false},
        {"a file added", [](Folders& f, FolderWatch&) { write(f.one / "b.ics", "B"); }, false},
        {"a file removed", [](Folders& f, FolderWatch&) { fs::remove(f.one / "a.ics"); }, false},
        {"an entry that is no item made (an intent record)",
         [](Folders& f, FolderWatch&) { write(f.one / ".olvex-apple-intent", "{}"); }, false},
        {"a folder renamed away",
         [](Folders& f, FolderWatch&) { fs::rename(f.two, f.home.path() / "gone"); }, false},
        {"an entry the watch cannot see",
         [](Folders& f, FolderWatch& watch) { watch.cannotSee(f.one.string(), "link.ics"); },
         false},
        {"a file outside the folders written",
         [](Folders& f, FolderWatch&) { write(f.home.path() / "elsewhere.ics", "B"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folders f;
        FolderWatch watch;
        watch.refresh();
        for (const auto& folder : f.both()) ASSERT_TRUE(watch.watch(folder));
        HeldAnswers<std::string, int> held;
        held.keep(&watch, "month", {7, watch.current()}, f.both(), 42, 1);
        c.after(f, watch);
        watch.refresh();
        const int* found = held.find(&watch, "month", 7);
        EXPECT_EQ(found != nullptr, c.found);
        if (found) {
            EXPECT_EQ(*found, 42);
        }
        EXPECT_EQ(held.find(&watch, "year", 7), nullptr);
        EXPECT_EQ(held.find(&watch, "month", 8), nullptr) << "another reading of the collections";
    }
}

TEST(HeldAnswers, NothingIsHeldWhereTheWatchCannotPromise) {
    Folders f;
    HeldAnswers<std::string, int> held;
    held.keep(nullptr, "month", {1, 0}, f.both(), 1, 1);  // a one-shot command: no watch
    EXPECT_EQ(held.find(nullptr, "month", 1), nullptr);

    FolderWatch limited({.mostWatches = 1});  // the second folder cannot be watched
    limited.refresh();
    limited.watch(f.one.string());
    EXPECT_FALSE(limited.watch(f.two.string()));
    held.keep(&limited, "month", {1, limited.current()}, f.both(), 1, 1);
    limited.refresh();
    EXPECT_EQ(held.find(&limited, "month", 1), nullptr);

    // A change while the answer was made, before it was kept.
    FolderWatch watch;
    watch.refresh();
    for (const auto& folder : f.both()) watch.watch(folder);
    const FolderWatch::Mark at = watch.current();
    write(f.one / "a.ics", "changed while read");
    watch.refresh();
    held.keep(&watch, "month", {1, at}, f.both(), 1, 1);
    EXPECT_EQ(held.find(&watch, "month", 1), nullptr);

    // A lost queue: every folder may have changed.
    held.keep(&watch, "month", {1, watch.current()}, f.both(), 2, 1);
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    for (long i = 0; i <= queued + 1; ++i) write(f.home.path() / "one" / (i % 2 ? "x" : "y"), "x");
    watch.refresh();
    EXPECT_EQ(held.find(&watch, "month", 1), nullptr);
}

// Past the most answers or bytes, the oldest go first; an answer larger than all is not held.
TEST(HeldAnswers, TheOldestGoFirst) {
    Folders f;
    FolderWatch watch;
    watch.refresh();
    for (const auto& folder : f.both()) watch.watch(folder);
    HeldAnswers<int, int> held(3, 100);
    auto keep = [&](int key, int answer, size_t bytes) {
        held.keep(&watch, key, {1, watch.current()}, f.both(), answer, bytes);
    };
    auto heldOf = [&](int key) {
        const int* found = held.find(&watch, key, 1);
        return found ? *found : -1;
    };
    for (int key : {1, 2, 3, 4}) keep(key, key * 10, 10);
    EXPECT_EQ(heldOf(1), -1);
    EXPECT_EQ(heldOf(2), 20);
    EXPECT_EQ(heldOf(4), 40);
    keep(2, 21, 10);  // kept again under its key: it replaces the one held
    EXPECT_EQ(heldOf(2), 21);
    EXPECT_EQ(heldOf(3), 30);
    keep(5, 50, 85);  // room for it only without 3 and 4, the oldest
    EXPECT_EQ(heldOf(3), -1);
    EXPECT_EQ(heldOf(4), -1);
    EXPECT_EQ(heldOf(2), 21);
    EXPECT_EQ(heldOf(5), 50);
    keep(6, 60, 101);
    EXPECT_EQ(heldOf(6), -1);
    EXPECT_EQ(heldOf(5), 50);
}

}  // namespace
}  // namespace olvex::platform
