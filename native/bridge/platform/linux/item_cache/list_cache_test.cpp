#include "platform/linux/item_cache/list_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/profile.h"
#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kLater = 100 * kSecond;  // long after the files' times: they are settled

class ListCacheTest : public ::testing::Test {
  protected:
    ListCacheTest() {
        fs::create_directories(home_.path() / "cal");
        std::ofstream(item()) << "text";
        stamp_ = *stampOf(item());
        stamp_.modified = stamp_.changed = 10 * kSecond;
    }
    fs::path file() const { return cachesFolder(home_.path()) / "lists.sqlite"; }
    std::string item() const { return (home_.path() / "cal/a.ics").string(); }

    // Five blocks of values of list 1: value i has key 1000 + i / 3 (three of a key) and comes
    // at place kValues - 1 - i, written backwards as a file may; list 0 holds one value; list 2
    // five blocks of keys of a wide span, out of order.
    void keepSample(ListCache& cache) {
        texts_.clear();
        for (int i = 0; i < kValues; ++i)
            texts_.push_back(std::string("v").append(std::to_string(i)));
        std::vector<ListCache::Value> values;
        for (int i = kValues - 1; i >= 0; --i)
            values.push_back({1000 + i / 3, static_cast<uint32_t>(kValues - 1 - i), texts_[i]});
        auto blocks = ListCache::blocksOf(1, values);
        auto one = ListCache::blocksOf(0, {{5, 0, "only"}});
        blocks.insert(blocks.end(), one.begin(), one.end());
        std::vector<ListCache::Value> wide;
        for (uint32_t p = 0; p < kValues; ++p)
            wide.push_back({int64_t{(p * 7919) % kValues} * 1'000'000'000, p, texts_[p]});
        auto spread = ListCache::blocksOf(2, wide);
        blocks.insert(blocks.end(), spread.begin(), spread.end());
        cache.keep(item(), stamp_, {"cut text", "X-NAME", {"RDATE:", "EXDATE;TZID=X:"}},
                   std::make_shared<const std::vector<ListCache::Block>>(blocks), kLater);
    }
    // The texts of the values a read gave, in the order given.
    static std::vector<std::string> textsOf(
        const std::optional<std::vector<ListCache::Stored>>& values) {
        std::vector<std::string> out;
        for (const auto& stored : values.value()) out.push_back(stored.bytes);
        return out;
    }

    static constexpr int kValues = 5 * ListCache::kBlockValues;
    platform::testing::ScopedHome home_;
    FileStamp stamp_;
    std::vector<std::string> texts_;
};

TEST_F(ListCacheTest, ALaterRunFindsTheTextAndTheValuesNearAKeyByPlace) {
    {
        ListCache cache(file());
        cache.load();
        keepSample(cache);
        cache.flush();
    }
    ListCache cache(file());
    cache.load();
    auto found = cache.find(item(), stamp_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kept->text, "cut text");
    EXPECT_EQ(found->kept->name, "X-NAME");
    EXPECT_EQ(found->kept->heads, (std::vector<std::string>{"RDATE:", "EXDATE;TZID=X:"}));
    // Keys 1100 to 1101 are values 300 to 305: every one comes, by place (backwards), with no
    // more than the other values of their blocks.
    auto near = cache.values(found->entry, stamp_, 1, 1100, 1101);
    ASSERT_TRUE(near);
    std::vector<std::string> wanted;
    for (const auto& stored : *near) {
        int i = kValues - 1 - static_cast<int>(stored.place);
        EXPECT_EQ(stored.bytes, texts_[i]);
        EXPECT_EQ(stored.key, 1000 + i / 3);
        if (stored.key >= 1100 && stored.key <= 1101) wanted.push_back(stored.bytes);
    }
    EXPECT_EQ(wanted, (std::vector<std::string>{"v305", "v304", "v303", "v302", "v301", "v300"}));
    EXPECT_LE(near->size(), 2 * ListCache::kBlockValues);
    EXPECT_TRUE(std::is_sorted(near->begin(), near->end(),
                               [](const auto& a, const auto& b) { return a.place < b.place; }));
    // The first and the last key, a key beyond them, and the other list.
    const int64_t lastKey = 1000 + (kValues - 1) / 3;
    EXPECT_EQ(textsOf(cache.values(found->entry, stamp_, 1, 0, 1000)).back(), "v0");
    EXPECT_EQ(textsOf(cache.values(found->entry, stamp_, 1, lastKey, lastKey + 9)).front(),
              texts_.back());
    EXPECT_TRUE(cache.values(found->entry, stamp_, 1, lastKey + 1, lastKey + 9).value().empty());
    EXPECT_EQ(textsOf(cache.values(found->entry, stamp_, 0, 0, 10)),
              std::vector<std::string>{"only"});
    // Wide keys: key k * 10^9 is at the place p with p * 7919 = k (mod kValues).
    auto wide = cache.values(found->entry, stamp_, 2, 150'000'000'000, 151'000'000'000).value();
    EXPECT_LE(wide.size(), 2 * ListCache::kBlockValues);
    std::vector<int64_t> keys;
    for (const auto& stored : wide) {
        EXPECT_EQ(stored.key, int64_t{(stored.place * 7919) % kValues} * 1'000'000'000);
        EXPECT_EQ(stored.bytes, texts_[stored.place]);
        if (stored.key >= 150'000'000'000 && stored.key <= 151'000'000'000)
            keys.push_back(stored.key);
    }
    std::sort(keys.begin(), keys.end());  // (they come by place)
    EXPECT_EQ(keys, (std::vector<int64_t>{150'000'000'000, 151'000'000'000}));
    // Another stamp finds nothing, in memory or in the file.
    FileStamp other = stamp_;
    other.changed += 1;
    EXPECT_FALSE(cache.find(item(), other));
    EXPECT_FALSE(cache.values(found->entry, other, 1, 0, 5000));
}

TEST_F(ListCacheTest, EntriesMadeAgainDamagedOrOfFilesGoneAreNotFound) {
    ListCache first(file());
    first.load();
    keepSample(first);
    first.flush();
    const int64_t old = first.find(item(), stamp_)->entry;
    // Made again by another run: the old number finds nothing, the new one its values.
    {
        ListCache again(file());
        again.load();
        keepSample(again);
        again.flush();
        EXPECT_NE(again.find(item(), stamp_)->entry, old);
    }
    EXPECT_FALSE(first.values(old, stamp_, 1, 0, 5000));
    // A damaged block: the values are refused, and the entry goes at the flush.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE blocks SET data = zeroblob(length(data)) WHERE list = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ListCache damaged(file());
    damaged.load();
    auto found = damaged.find(item(), stamp_);
    ASSERT_TRUE(found);
    EXPECT_TRUE(damaged.values(found->entry, stamp_, 1, 0, 5000));
    EXPECT_FALSE(damaged.values(found->entry, stamp_, 0, 0, 5000));
    damaged.flush();
    EXPECT_FALSE(damaged.find(item(), stamp_));
    {
        ListCache later(file());
        later.load();
        EXPECT_FALSE(later.find(item(), stamp_));
    }
    // A damaged file is removed and built anew; an unsettled file is not kept.
    std::ofstream(file(), std::ios::trunc) << "not a database, not at all";
    {
        ListCache broken(file());
        broken.load();
        EXPECT_FALSE(broken.find(item(), stamp_));
        keepSample(broken);
        broken.flush();
    }
    ListCache rebuilt(file());
    rebuilt.load();
    ASSERT_TRUE(rebuilt.find(item(), stamp_));
    ListCache unsettled(file());
    unsettled.load();
    unsettled.keep(item(), stamp_, {"new", "X", {}}, {}, stamp_.changed + kSecond);
    unsettled.flush();
    {
        ListCache later(file());
        later.load();
        EXPECT_EQ(later.find(item(), stamp_).value().kept->text, "cut text");
    }
    // The file removed: its entry goes at the next flush that writes.
    fs::remove(item());
    const std::string other = (home_.path() / "cal/b.ics").string();
    std::ofstream(other) << "text";
    rebuilt.keep(other, stamp_, {"b", "X", {}}, {}, kLater);
    rebuilt.flush();
    EXPECT_FALSE(rebuilt.find(item(), stamp_));
    ListCache after(file());
    after.load();
    EXPECT_FALSE(after.find(item(), stamp_));
    EXPECT_EQ(after.find(other, stamp_).value().kept->text, "b");
}

TEST_F(ListCacheTest, ManyMegabytesKeptAreWrittenAsTheyComeAndFoundFromTheFlushOn) {
    const std::string other = (home_.path() / "cal/b.ics").string();
    std::ofstream(other) << "text";
    const std::string large(3u << 20, 'x');
    std::vector<ListCache::Value> values;
    for (uint32_t i = 0; i < 3; ++i) values.push_back({i, i, large});
    ListCache cache(file());
    cache.load();
    cache.keep(
        item(), stamp_, {"a", "X", {"RDATE:"}},
        std::make_shared<const std::vector<ListCache::Block>>(ListCache::blocksOf(0, values)),
        kLater);
    // Written already, though not yet found.
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_FALSE(cache.find(item(), stamp_));
    cache.keep(other, stamp_, {"b", "X", {}}, {}, kLater);
    cache.flush();
    auto expectBoth = [&](ListCache& c) {
        auto found = c.find(item(), stamp_);
        ASSERT_TRUE(found);
        auto near = c.values(found->entry, stamp_, 0, 1, 1);
        ASSERT_TRUE(near);
        EXPECT_EQ(near->size(), 3u);  // (one block)
        EXPECT_EQ(near->at(1).bytes, large);
        EXPECT_EQ(c.find(other, stamp_).value().kept->text, "b");
    };
    expectBoth(cache);
    ListCache later(file());
    later.load();
    expectBoth(later);
}

}  // namespace
}  // namespace olvex::platform
