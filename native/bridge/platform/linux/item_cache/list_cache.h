#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/item_cache/cache_file.h"
#include "platform/linux/item_cache/summary_cache.h"

namespace olvex::platform {

// Long lists of values cut out of item files (the thousands of dates of one exception line),
// kept between runs in a SQLite file of their own, each file's with the rest of its text: a
// listing then reads that small text and, of the lists, only the values whose keys lie near
// its window, never the file. Each entry holds only while its file keeps the stamp it had
// when it was read, as a summary does; the file may be missing, damaged or deleted at any time
// (a damaged entry is left out, and made again from the file), and writing it is best-effort.
class ListCache {
  public:
    // What is kept of a file but its lists' values: its text with each list cut out (a line
    // of `name` and the list's index standing in its place), and each list's line up to its
    // values (name and parameters).
    struct Kept {
        std::string text;
        std::string name;
        std::vector<std::string> heads;
    };
    // A value of a list: the key it is sought by, its place in its list and its bytes (what of
    // it the key does not tell, as its owner writes it).
    struct Value {
        int64_t key;
        uint32_t place;
        std::string_view bytes;
    };
    // A value read back.
    struct Stored {
        int64_t key;
        uint32_t place;
        std::string bytes;
        bool operator==(const Stored&) const = default;
    };
    // Values per block: a listing reads the blocks that hold keys near its window, some kB each,
    // and a file of 100,000 values is written as a hundred rows.
    static constexpr size_t kBlockValues = 1024;
    // Values of one list in a row of keys, as the file keeps them.
    struct Block {
        uint32_t list = 0;
        int64_t first = 0, last = 0;
        std::string data;
    };
    // The blocks of one list's values, by key (the values of one key by place); write(out,
    // bytes) appends what is kept of a value's bytes (the bytes themselves when empty).
    using Write = std::function<void(std::string&, std::string_view)>;
    static std::vector<Block> blocksOf(uint32_t list, const std::vector<Value>& values,
                                       const Write& write = {});

    // Appends the values of a block's data whose first key is `first`; false when the data is
    // not of a block.
    static bool valuesOfBlock(std::string_view data, int64_t first, std::vector<Stored>& out);

    explicit ListCache(std::filesystem::path file);
    ListCache(const ListCache&) = delete;
    ListCache& operator=(const ListCache&) = delete;
    ~ListCache();

    // Reads what is kept of each file, the first time (the lists' values stay in the file).
    void load();
    // What is kept of the file at path while it has that stamp, with the entry's number; may
    // run on several threads at once, until the next flush.
    struct Found {
        int64_t entry;
        const Kept* kept;
    };
    std::optional<Found> find(std::string_view path, const FileStamp& stamp) const;
    // The values of the entry's list whose key may lie from low to high (every one that does,
    // and others of the same blocks), each with its place, by place; absent when the entry no
    // longer holds for that stamp, or a block of it is damaged.
    std::optional<std::vector<Stored>> values(int64_t entry, const FileStamp& stamp, uint32_t list,
                                              int64_t low, int64_t high);
    // Keeps what a file read after statTime gave (written by the next flush, or at once when
    // much is waiting; found from the next flush on); a file changed too shortly before is not
    // kept (as SummaryCache::settled says).
    void keep(const std::string& path, const FileStamp& stamp, Kept kept,
              std::shared_ptr<const std::vector<Block>> blocks, int64_t statTime);
    // An entry that proved damaged, dropped from the file at the next flush.
    void forget(int64_t entry);
    // Writes the entries kept since the last flush and drops those of files gone; never fails.
    void flush();

  private:
    struct Held {
        int64_t entry;
        FileStamp stamp;
        Kept kept;
    };
    struct Pending {
        std::string path;
        FileStamp stamp;
        Kept kept;
        std::shared_ptr<const std::vector<Block>> blocks;
    };
    // An entry gone from the file, no longer found after the next flush.
    void letGo(int64_t entry);
    // Writes the entries kept and drops those forgotten, in one transaction; best-effort.
    void write();
    struct Written {
        std::string path;
        int64_t entry;
        FileStamp stamp;
        Kept kept;
    };

    std::filesystem::path file_;
    bool loaded_ = false;
    std::map<std::string, Held, std::less<>> held_;
    std::vector<Pending> pending_;
    size_t pendingBytes_ = 0;
    std::vector<Written> written_;  // since the last flush
    std::vector<int64_t> forgotten_, lost_;
    // The connection values() reads through, opened on first use.
    cache_file::Database reader_;
    cache_file::Statement query_;
};

}  // namespace olvex::platform
