#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::platform::vdir {

// The system calls the writers below make, as one table that tests replace to make a chosen
// call fail (an errno, a full disk) or to act between two calls (a file that appears, a kill).
class FileCalls {
  public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// The calls in use: the system's, unless a test has put its own in place.
FileCalls& fileCalls();

// Puts `calls` in place of the current table for as long as it lives (one thread, tests).
class ScopedFileCalls {
  public:
    explicit ScopedFileCalls(FileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

  private:
    FileCalls* previous_;
};

// Holds an exclusive lock on a collection (flock on its directory) for as long as it lives, so
// that saves of two processes into one collection follow one another. Taking it removes the
// temporary files (.NAME.tmp-N) that a writer killed in the middle of a save left behind: while
// the lock is held, no living writer of the collection has one. It also settles a two-file step
// that such a writer left (its intent record, below), taking the other collection's lock for
// that while; a lock this process already holds is not taken twice.
class CollectionLock {
  public:
    explicit CollectionLock(const std::filesystem::path& collection);
    ~CollectionLock();
    CollectionLock(const CollectionLock&) = delete;
    CollectionLock& operator=(const CollectionLock&) = delete;

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The intent record of a two-file step, in the collection of the file the step takes an item
// from, beside that collection's lock.
inline constexpr const char* kIntentRecordName = ".olvex-apple-intent";

// One step that changes two files (a move, a split of a series): `created` becomes a new file of
// `directory` (named stem + extension, or stem-2 + extension and so on when taken), and then
// `source`, whose text the caller read under the lock as `sourceBefore`, becomes `sourceAfter`
// (removed when absent). Before the first file changes, an intent record naming both files with
// the size and a hash of each text is written and flushed; it goes when the last file is done.
// Whoever next takes the source's lock (and a listing that meets the record) finishes or undoes
// the step from what the files hold then: the source as the step leaves it means done, anything
// else means the new file, when it still holds what was written, goes. A failure here undoes
// the step before it is thrown (std::runtime_error), so the files are as they were. Call it
// holding the locks of both collections. Returns the new file's path.
std::filesystem::path writeTwoFiles(const std::filesystem::path& source,
                                    std::string_view sourceBefore,
                                    std::optional<std::string_view> sourceAfter,
                                    const std::filesystem::path& directory, const std::string& stem,
                                    const std::string& extension, std::string_view created);

// Whether `collection` may hold an intent record: one stat, and yes unless it says there is none.
bool mayHoldIntentRecord(const std::filesystem::path& collection);
// A reader's part: when `collection` may hold an intent record, takes the lock, which settles
// the step. Costs one stat when there is none; a step that cannot be settled now (a read-only
// folder) is left for later.
void settleInterruptedStep(const std::filesystem::path& collection);

// Writes text as `path` atomically: a temporary file beside it, flushed, renamed over the old
// one, and the directory flushed. The replaced file keeps its mode; a symbolic link is written
// through, as the file it names. Text beyond the store's size bound is refused with nothing
// written. Throws std::runtime_error with the reason; the old file is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Writes text as a new file of `directory`, never over an existing one: named stem + extension,
// or stem-2 + extension and so on when that name is taken, even by a file that appears while
// this one is written. The file is complete and flushed before its name appears. Returns its
// path; throws std::runtime_error as writeFileAtomically does.
std::filesystem::path createFileExclusively(const std::filesystem::path& directory,
                                            const std::string& stem, const std::string& extension,
                                            std::string_view text);

// Removes a file and flushes its directory; a file already gone is no failure.
void removeFile(const std::filesystem::path& path);

}  // namespace olvex::platform::vdir
