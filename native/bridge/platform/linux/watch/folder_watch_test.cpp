/*
 * Checks FolderWatch against the real kernel, by changing files under a ScopedHome and asking what
 * was reported since a mark. The usual course is to watch a folder, keep the mark in `seen`, make
 * a change, call refresh() and ask; answers come from what refresh() took in, so the order
 * matters. Moving `seen` to current() and refreshing again shows that an old report stops
 * counting. Other tests cover refused watches, lost reports, folders that moved, and links or
 * second paths. The watches need a file system that FolderWatch accepts as local.
 */
#include "platform/linux/watch/folder_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/fake/file_times.h"
#include "platform/fake/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

// Rewrites a file that exists in place, which is reported as a change of content; only for a new
// name is an entry reported as made.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Member order matters: `folder` is built from `home`, and the watch is destroyed before the home
// it looks into.
struct Watched {
    fake::ScopedHome home;
    fs::path folder = home.path() / "list";
    FolderWatch watch;
    FolderWatch::Mark seen = 0;

    Watched() {
        fs::create_directories(folder);
        write(folder / "a.ics", "A");
        write(folder / "b.ics", "B");
        // Marks start at 1, so this refresh makes it 2, and the folder counts as watched from 2.
        // That leaves mark 1 as one from before the watch. The two files written above are not
        // reported, as the watch comes after them.
        watch.refresh();
        EXPECT_TRUE(watch.watch(folder.string()));
        seen = watch.current();
    }
    bool unchanged(const std::string& name) { return watch.unchanged(folder.string(), name, seen); }
    bool entriesUnchanged() { return watch.entriesUnchanged(folder.string(), seen); }
};

struct Change {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool entries;  // whether it makes, removes or renames an entry
};

TEST(FolderWatch, EachKindOfChangeIsReportedForItsEntryOnly) {
    const std::vector<Change> changes = {
        {"content", [](const fs::path& f) { write(f / "a.ics", "A2"); }, false},
        {"same size, time put back",
         [](const fs::path& f) {
             // Size and modification time end up as they were ("A" and "Z" are one byte each), so
             // comparing those two would miss the change. The watch reports the write all the
             // same.
             auto before = fake::modifiedOf(f / "a.ics");
             write(f / "a.ics", "Z");
             fake::setModified(f / "a.ics", before);
         },
         false},
        {"mode", [](const fs::path& f) { fs::permissions(f / "a.ics", fs::perms::owner_read); },
         false},
        {"removed", [](const fs::path& f) { fs::remove(f / "a.ics"); }, true},
        {"renamed away", [](const fs::path& f) { fs::rename(f / "a.ics", f / "c.ics"); }, true},
        {"replaced by a rename",
         [](const fs::path& f) {
             // The temporary name is reported as well, but under its own name. What counts for
             // a.ics is the rename arriving on it.
             write(f / ".a.tmp", "A3");
             fs::rename(f / ".a.tmp", f / "a.ics");
         },
         true},
        {"made", [](const fs::path& f) { fs::remove(f / "a.ics"), write(f / "a.ics", "A"); }, true},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        Watched w;
        change.make(w.folder);
        // The kernel has queued the report by now, but the answer still rests on the last
        // refresh().
        EXPECT_TRUE(w.unchanged("a.ics")) << "seen before the refresh";
        w.watch.refresh();
        EXPECT_FALSE(w.unchanged("a.ics"));
        EXPECT_TRUE(w.unchanged("b.ics"));
        EXPECT_EQ(w.entriesUnchanged(), !change.entries);
        // Looked at again after the refresh, it holds until the next change.
        w.seen = w.watch.current();
        // With numbers: `seen` was 2 and the change was marked 3, so it counted. Now `seen` is 3
        // and this refresh is 4 with nothing new, so the mark 3 no longer lies after it.
        w.watch.refresh();
        EXPECT_TRUE(w.unchanged("a.ics"));
        EXPECT_TRUE(w.entriesUnchanged());
    }
}

TEST(FolderWatch, NothingChangedNothingReported) {
    Watched w;
    for (int i = 0; i < 3; ++i) w.watch.refresh();
    EXPECT_TRUE(w.unchanged("a.ics"));
    // A name that does not exist counts as unchanged too: the question is whether something was
    // reported, not whether there is a file.
    EXPECT_TRUE(w.unchanged("new.ics"));
    EXPECT_TRUE(w.entriesUnchanged());
    // A mark from before the folder was watched promises nothing.
    EXPECT_FALSE(w.watch.unchanged(w.folder.string(), "a.ics", w.seen - 1));
}

TEST(FolderWatch, AChangeAfterTheRefreshCountsForTheNextCall) {
    Watched w;
    w.watch.refresh();
    // The mark is taken before the write, as a caller does before it reads files. The write is
    // marked 4 by the next refresh, past the remembered 3, so a change made during the caller's
    // look is not lost.
    w.seen = w.watch.current();
    write(w.folder / "a.ics", "A2");  // after the call looked, before it ended
    w.watch.refresh();
    EXPECT_FALSE(w.unchanged("a.ics"));
}

TEST(FolderWatch, WhereTheKernelCannotPromiseTheAnswerIsMaybeChanged) {
    fake::ScopedHome home;
    fs::create_directories(home.path() / "one");
    fs::create_directories(home.path() / "two");
    const std::string one = (home.path() / "one").string(), two = (home.path() / "two").string();

    // One watch is allowed and `one` uses it up. The refused folder is simply not known to the
    // object, and for an unknown folder the answer is "may have changed".
    FolderWatch limited({.mostWatches = 1});
    limited.refresh();
    EXPECT_TRUE(limited.watch(one));
    EXPECT_FALSE(limited.watch(two));
    EXPECT_FALSE(limited.unchanged(two, "a.ics", limited.current()));
    EXPECT_TRUE(limited.unchanged(one, "a.ics", limited.current()));

    FolderWatch remote({.reports = [](int64_t) { return false; }});
    EXPECT_FALSE(remote.watch(one));
    EXPECT_FALSE(remote.unchanged(one, "a.ics", remote.refresh()));

    FolderWatch plain;
    EXPECT_FALSE(plain.watch((home.path() / "missing").string()));
    // touch() gives the path of a plain file, which watch() refuses because it is no directory.
    EXPECT_FALSE(plain.watch(home.touch("file")));
    EXPECT_FALSE(plain.entriesUnchanged((home.path() / "missing").string(), plain.refresh()));
    EXPECT_TRUE(FolderWatch::fileSystemReportsChanges(0xEF53));       // ext4
    EXPECT_FALSE(FolderWatch::fileSystemReportsChanges(0x6969));      // nfs
    EXPECT_FALSE(FolderWatch::fileSystemReportsChanges(0x65735546));  // fuse
}

TEST(FolderWatch, AnEntryTheWatchCannotSeeIsNeverUnchanged) {
    Watched w;
    // The name need not exist yet. It stays marked as unseen until an entry of that name is made,
    // removed or renamed, which is what creating the link below does.
    w.watch.cannotSee(w.folder.string(), "link.ics");
    w.watch.refresh();
    EXPECT_FALSE(w.unchanged("link.ics"));
    EXPECT_TRUE(w.unchanged("a.ics"));
    // Made anew, it is looked at again, and the caller says again what it cannot see.
    fs::create_symlink(w.folder / "a.ics", w.folder / "link.ics");
    w.watch.refresh();
    w.seen = w.watch.current();
    w.watch.refresh();
    EXPECT_TRUE(w.unchanged("link.ics"));
}

TEST(FolderWatch, ALostQueueMakesEveryEntryMaybeChanged) {
    Watched w;
    // Stands if the limit cannot be read, since extracting from a stream that did not open leaves
    // the variable as it is.
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    // Writes to two files in turn, which the kernel cannot fold into one report.
    for (long i = 0; i <= queued + 1; ++i) write(w.folder / (i % 2 ? "a.ics" : "b.ics"), "x");
    w.watch.refresh();
    // Nothing ever wrote this name, yet it may have changed: an overflow does not say which
    // reports were lost, so it counts against every entry of the watched folders.
    EXPECT_FALSE(w.unchanged("untouched.ics"));
    EXPECT_FALSE(w.entriesUnchanged());
    // The watch itself stays: after the next look, it answers again.
    w.seen = w.watch.current();
    w.watch.refresh();
    EXPECT_TRUE(w.unchanged("untouched.ics"));
}

TEST(FolderWatch, AFolderNoLongerAtItsPathIsNoLongerWatched) {
    struct Case {
        const char* what;
        // `home` holds real/list, watched as link/list through link -> real.
        std::function<void(const fs::path& home)> make;
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& home) { fs::remove_all(home / "real" / "list"); }},
        {"renamed and another put in its place",
         [](const fs::path& home) {
             // The watch follows the folder to its new name, and the kernel reports the move. The
             // old folder still exists, so the one made in its place is a different inode.
             fs::rename(home / "real" / "list", home / "old");
             fs::create_directories(home / "real" / "list");
         }},
        {"its parent renamed and another put in its place",
         [](const fs::path& home) {
             // Here the watched folder itself gets no report, as only its parent moved. refresh()
             // notices by comparing the device and inode now found at the path with those watched.
             fs::rename(home / "real", home / "old");
             fs::create_directories(home / "real" / "list");
         }},
        {"the link it was reached through turned elsewhere",
         [](const fs::path& home) {
             // Again nothing is reported of the watched folder; only looking at where the path
             // leads shows that it is another one.
             fs::create_directories(home / "elsewhere" / "list");
             fs::remove(home / "link");
             fs::create_directory_symlink(home / "elsewhere", home / "link");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::ScopedHome home;
        fs::create_directories(home.path() / "real" / "list");
        fs::create_directory_symlink(home.path() / "real", home.path() / "link");
        const fs::path folder = home.path() / "link" / "list";
        FolderWatch watch;
        watch.refresh();
        ASSERT_TRUE(watch.watch(folder.string()));
        FolderWatch::Mark seen = watch.current();
        c.make(home.path());
        watch.refresh();
        // The folder was dropped by the refresh, so both questions are answered no without a look
        // at any mark.
        EXPECT_FALSE(watch.entriesUnchanged(folder.string(), seen));
        EXPECT_FALSE(watch.unchanged(folder.string(), "a.ics", seen));
        // Watched anew, where the path leads now, if anywhere.
        EXPECT_EQ(watch.watch(folder.string()), fs::exists(folder));
    }
}

TEST(FolderWatch, WhatIsReportedOfALinksTargetCountsForTheLink) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> make;
        bool entries;  // whether the link's folder lists anew
    };
    const std::vector<Case> cases = {
        {"written", [](const fs::path& t) { write(t / "file.ics", "changed"); }, false},
        {"removed", [](const fs::path& t) { fs::remove(t / "file.ics"); }, true},
        {"its folder removed", [](const fs::path& t) { fs::remove_all(t); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w;
        const fs::path target = w.home.path() / "elsewhere";
        fs::create_directories(target);
        write(target / "file.ics", "F");
        ASSERT_TRUE(w.watch.watch(target.string()));
        // No link is made on disk, since follow() goes by the names alone. The target's folder has
        // to be watched as well, for that is where the reports come from.
        w.watch.follow(w.folder.string(), "link.ics", target.string(), "file.ics");
        write(target / "other.ics", "O");  // another file there says nothing of the link
        w.watch.refresh();
        EXPECT_TRUE(w.unchanged("link.ics"));
        w.seen = w.watch.current();
        c.make(target);
        w.watch.refresh();
        EXPECT_FALSE(w.unchanged("link.ics"));
        EXPECT_TRUE(w.unchanged("a.ics"));
        // A write marks just the link's name. Removing the target, or its whole folder, also marks
        // the entries of the link's folder.
        EXPECT_EQ(w.entriesUnchanged(), !c.entries);
    }
}

TEST(FolderWatch, OneFolderByTwoPathsHearsForBoth) {
    fake::ScopedHome home;
    fs::create_directories(home.path() / "real");
    fs::create_directory_symlink(home.path() / "real", home.path() / "link");
    const std::string real = (home.path() / "real").string(),
                      link = (home.path() / "link").string();
    FolderWatch watch;
    watch.refresh();
    ASSERT_TRUE(watch.watch(real));
    // Both paths lead to one inode, for which inotify gives the same watch descriptor again. The
    // object keeps both paths under it, so one report is marked for each.
    ASSERT_TRUE(watch.watch(link));
    FolderWatch::Mark seen = watch.current();
    home.touch("real/a.ics");
    watch.refresh();
    EXPECT_FALSE(watch.unchanged(real, "a.ics", seen));
    EXPECT_FALSE(watch.unchanged(link, "a.ics", seen));
}

}  // namespace
}  // namespace olvex::platform
