#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::platform {

// What tells one version of a file from another without reading it: its identity (device and
// inode), its size and its modification and change times in nanoseconds. A write, a rename over
// it or a touch that puts the old time back all change at least one of them.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0, changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The same by its name in its folder, which stays open on this thread for the next file of the
// same folder: a listing stats thousands of files of a few folders.
std::optional<FileStamp> stampOf(const std::string& path);
// The stamp in what stat said of a regular file; absent for anything else.
std::optional<FileStamp> stampFrom(const struct stat& info);

// Summaries of item files, each valid only while its file keeps the stamp it had when it was
// read. They live in memory for the life of the object and in a SQLite file between runs, one
// row per folder (a listing reads and writes whole folders, and one row is cheap); that
// file may be missing, damaged or deleted at any time: a damaged one is removed and built anew,
// a row that fails its checksum is left out, and writing it is best-effort (a failure only
// means the next run reads more files). A summary is never the content of a file: whoever
// writes an item reads the file itself.
class SummaryCache {
  public:
    // The wall clock, in nanoseconds since 1970, that file times are compared with.
    using WallClock = std::function<int64_t()>;
    // A file changed this short a time before it was stat-ed is not summarised: a later change
    // within the same tick of the file system's clock might leave its stamp as it was.
    static constexpr int64_t kSettleNanoseconds = 3'000'000'000;

    explicit SummaryCache(std::filesystem::path file, WallClock clock = {});
    SummaryCache(const SummaryCache&) = delete;
    SummaryCache& operator=(const SummaryCache&) = delete;
    ~SummaryCache();

    // The wall-clock time to take before stat-ing the files that keep() is then told of.
    int64_t now() const;
    // Reads the file's summaries, the first time, leaving out the folders that are gone; find()
    // and knows() may then run on several threads until the next keep().
    void load();
    // The same for the summaries of these folders only, those not read before: a listing of
    // some collections does not read the rows of the others.
    void load(const std::vector<std::string_view>& folders);
    // Whether load(folders) has nothing left to read.
    bool holdsRows(const std::vector<std::string_view>& folders) const {
        return loaded_ || std::all_of(folders.begin(), folders.end(),
                                      [&](std::string_view f) { return looked_.count(f) != 0; });
    }
    // The summary of the file at path while it still has that stamp; the view lasts until the
    // next flush() (keep() moves no summary held).
    std::optional<std::string_view> find(std::string_view path, const FileStamp& stamp) const;
    // Whether some summary of the file at path is kept (worth a stat before reading it).
    bool knows(std::string_view path) const { return lookup(path).has_value(); }
    // Whether a file of that stamp, stat-ed at statTime, changed long enough before to be
    // summarised.
    static bool settled(const FileStamp& stamp, int64_t statTime) {
        return stamp.modified <= statTime - kSettleNanoseconds &&
               stamp.changed <= statTime - kSettleNanoseconds;
    }
    // A summary of the file read after it was stat-ed at statTime (from now()); files changed
    // too shortly before that are not kept.
    void keep(const std::string& path, const FileStamp& stamp, std::string summary,
              int64_t statTime);
    // Forgets the summaries of the files gone from a folder that was listed whole; `names` are
    // the names of the files it holds now, in order.
    void keepOnly(std::string_view folder, const std::vector<std::string_view>& names);
    // Writes what changed since the last flush to the file; never fails.
    void flush();

    // Beside its summary, a detail of a file that only some calls need (what an event file
    // gives a listing) may be kept: it lives in the cache file alone and is read there one at a
    // time, so that what the details hold adds nothing to what load() holds. Kept as keep()
    // keeps summaries, written at the flush, valid while the file has the stamp.
    void keepDetail(const std::string& path, const FileStamp& stamp, std::string detail,
                    int64_t statTime);
    // The detail kept of the file at path while it has that stamp; absent when none is, or the
    // cache file cannot tell. On the thread that flushes.
    std::optional<std::string> detail(std::string_view path, const FileStamp& stamp);

    class Folder;
    // The summaries of one folder's files, for many lookups in a row; null when none are kept.
    const Folder* folder(std::string_view path) const;

  private:
    // Where a file's entry starts in the blob that holds it: its name, stamp and summary are
    // read from there, so that a folder of many files costs its blob and four bytes a file.
    struct Entry {
        uint32_t at;
    };
    // Where an entry's name and summary lie in the text that holds it (for a kept summary, in
    // the chunk of `pending` that holds it).
    struct Placed {
        size_t name, nameSize, summary, summarySize;
        FileStamp stamp;
        size_t chunk = 0;
    };

  public:
    // One folder's summaries: those read or last flushed, by name, viewing `blob`, which holds
    // them as the file's row does; and those kept since, in the order kept (the last of a name
    // counts), appended to `pending` as a row holds them, which take their place at the flush.
    // `pending` grows by chunks, never by copying what it holds: the summaries of a few large
    // files are tens of megabytes.
    class Folder {
      public:
        // The stamp and summary kept for the file of that name.
        std::optional<std::pair<FileStamp, std::string_view>> lookup(std::string_view name) const;

      private:
        friend class SummaryCache;
        std::unique_ptr<const std::string> blob;
        std::vector<Entry> entries;
        // (A deque: a chunk stays where it is as others are added, and so do views of it.)
        std::deque<std::string> pending;
        std::vector<Placed> kept;
        bool changed = false;  // the file's row is not what `entries` and `kept` say
        bool dropped = false;  // files were forgotten: so are their details, at the flush
    };

  private:
    // The stamp and summary kept for the file at path.
    std::optional<std::pair<FileStamp, std::string_view>> lookup(std::string_view path) const;
    // Folds a folder's kept summaries into its entries and a new blob.
    static void settle(Folder& folder);

    // Reads the rows of `folders` not looked for yet, or of every folder when null.
    void loadRows(const std::vector<std::string_view>* folders);

    std::filesystem::path file_;
    WallClock clock_;
    bool loaded_ = false;  // every row read, or none there to read
    bool opened_ = false;  // the file looked at once: its layout, its folders gone
    std::set<std::string, std::less<>> looked_;  // folders whose rows were read
    std::map<std::string, Folder, std::less<>> folders_;
    std::vector<std::string> gone_;  // folders whose rows are to be deleted
    struct PendingDetail {
        FileStamp stamp;
        std::string detail;
    };
    std::map<std::string, PendingDetail, std::less<>> pendingDetails_;  // by path
    // The connection details are read through, from the first read to the next flush.
    class DetailReader;
    std::unique_ptr<DetailReader> details_;
};

// A path as its folder and its name; the folder of "/a" is "".
std::pair<std::string_view, std::string_view> folderAndName(std::string_view path);

// Lists of texts in one string, each as its length, ':' and its bytes; for summaries.
void appendField(std::string& out, std::string_view field);
// The fields of such a string, viewing it; absent when it is not one (a damaged summary).
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view text);
// The first field of such a string, which is cut from `text`; absent when none is there whole.
std::optional<std::string_view> takeField(std::string_view& text);

}  // namespace olvex::platform
