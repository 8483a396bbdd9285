#include "platform/linux/vdir/collections.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/scoped_home.h"

namespace olvex::platform::vdir {
namespace {

namespace fs = std::filesystem;

class VdirTest : public ::testing::Test {
  protected:
    fs::path write(const std::string& where, const std::string& text = "x") {
        fs::path path = home_.path() / where;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file of `size` bytes that takes no room on disk.
    fs::path sparse(const std::string& where, size_t size) {
        fs::path path = write(where, "BEGIN");
        fs::resize_file(path, size);
        return path;
    }
    template <class Path>
    std::vector<std::string> relative(const std::vector<Path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths)
            out.push_back(fs::path(p).lexically_relative(home_.path()).string());
        return out;
    }

    fake::ScopedHome home_;
};

TEST(VdirRule, ItemNamesByExtensionWithoutRegardToCaseAndNeverHidden) {
    struct Case {
        const char* name;
        const char* extension;
        bool item;
    } cases[] = {
        {"a.ics", ".ics", true},           {"up.ICS", ".ics", true}, {"x.Ics", ".ics", true},
        {"ann.VCF", ".vcf", true},         {"b.vcf", ".vcf", true},  {"b.vcf", ".ics", false},
        {".ics", ".ics", false},           // hidden, and no name before the extension
        {".hidden.ics", ".ics", false},    // hidden
        {".a.ics.tmp-42", ".ics", false},  // a writer's temporary file
        {"a.ics~", ".ics", false},         // an editor's backup
        {"a.ics.bak", ".ics", false},      {"aics", ".ics", false},  {"a.ic", ".ics", false},
        {"caf\xc3\xa9.ics", ".ics", true},  // any bytes before the extension
    };
    for (const auto& c : cases) EXPECT_EQ(isItemName(c.name, c.extension), c.item) << c.name;
}

TEST_F(VdirTest, ItemFilesAreRegularFilesAfterLinksByName) {
    write("c/b.ics");
    write("c/A.ICS");
    write("c/.hidden.ics");
    write("c/notes.txt");
    write("c/dir.ics/inside.ics");
    fs::create_symlink(home_.path() / "c/b.ics", home_.path() / "c/link.ics");
    fs::create_symlink(home_.path() / "c/missing", home_.path() / "c/dangling.ics");
    ASSERT_EQ(::mkfifo((home_.path() / "c/fifo.ics").c_str(), 0600), 0);
    EXPECT_EQ(relative(itemFiles(home_.path() / "c")),
              (std::vector<std::string>{"c/A.ICS", "c/b.ics", "c/link.ics"}));
    write("c/Card.VCF");
    EXPECT_EQ(relative(itemFiles(home_.path() / "c", ".vcf")),
              (std::vector<std::string>{"c/Card.VCF"}));
    EXPECT_TRUE(itemFiles(home_.path() / "nowhere").empty());
}

TEST_F(VdirTest, CollectionsSkipHiddenFolders) {
    write("root/acct/work/displayname", " Work \n");
    write("root/acct/.git/x.ics");
    write("root/.trash/bin/x.ics");
    write("root/acct/file.ics");  // not a collection
    auto collections = scanCollections(home_.path() / "root");
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].id, "work");
    EXPECT_EQ(collections[0].title, "Work");
    EXPECT_EQ(collections[0].account, "acct");
}

TEST_F(VdirTest, AccountFoldersHoldTheirOwnItemsAndTheirCollections) {
    write("book/work/a.vcf");
    write("book/personal/own.vcf");
    write("book/personal/friends/f.vcf");
    write("book/personal/family/deeper/d.vcf");  // deeper than a collection
    write("book/personal/.hidden/h.vcf");
    write("book/personal/dir.vcf/inside.vcf");  // named like a card: not a collection
    write("book/.cache/c.vcf");
    write("book/stray.vcf");  // not inside an account
    EXPECT_EQ(relative(scanAccountFolders(home_.path() / "book", ".vcf")),
              (std::vector<std::string>{"book/personal", "book/personal/family",
                                        "book/personal/friends", "book/work"}));
    EXPECT_TRUE(scanAccountFolders(home_.path() / "none", ".vcf").empty());
}

TEST_F(VdirTest, AFileIsReadWholeUpToTheBoundAndNotAtAllPastIt) {
    struct Case {
        size_t size;
        ItemFile::State state;
    } cases[] = {
        {0, ItemFile::State::read},
        {5, ItemFile::State::read},
        {kMaxItemFileSize - 1, ItemFile::State::read},
        {kMaxItemFileSize, ItemFile::State::read},
        {kMaxItemFileSize + 1, ItemFile::State::tooLarge},
        {kMaxItemFileSize + (8u << 20), ItemFile::State::tooLarge},
    };
    for (const auto& c : cases) {
        auto path = sparse("c/f.ics", c.size);
        auto file = readItemFile(path);
        EXPECT_EQ(file.state, c.state) << c.size;
        EXPECT_EQ(file.text.size(), c.state == ItemFile::State::read ? c.size : 0) << c.size;
        if (c.size >= 5 && c.state == ItemFile::State::read) {
            EXPECT_EQ(file.text.substr(0, 5), "BEGIN");
            EXPECT_EQ(file.text.back(), c.size > 5 ? '\0' : 'N');
        }
    }
    // A caller may leave files past a size of its own for later: those are not read either.
    auto path = sparse("c/f.ics", 1000);
    EXPECT_EQ(readItemFile(path, 999).state, ItemFile::State::later);
    EXPECT_TRUE(readItemFile(path, 999).text.empty());
    EXPECT_EQ(readItemFile(path, 1000).text.size(), 1000u);
    fs::resize_file(path, kMaxItemFileSize + 1);
    EXPECT_EQ(readItemFile(path, 999).state, ItemFile::State::tooLarge);
}

TEST_F(VdirTest, WhatIsNotAReadableRegularFileIsUnreadable) {
    write("c/dir.ics/x");
    ASSERT_EQ(::mkfifo((home_.path() / "c/fifo.ics").c_str(), 0600), 0);
    auto locked = write("c/locked.ics", "secret");
    ::chmod(locked.c_str(), 0);
    for (const char* name : {"c/missing.ics", "c/dir.ics", "c/fifo.ics"}) {
        auto file = readItemFile(home_.path() / name);
        EXPECT_EQ(file.state, ItemFile::State::unreadable) << name;
        EXPECT_TRUE(file.text.empty()) << name;
    }
    if (::geteuid() != 0) {
        EXPECT_EQ(readItemFile(locked).state, ItemFile::State::unreadable);
    }
}

TEST(Leftovers, TheTemporaryFilesOfAStoppedWriteAreKnownByName) {
    for (const char* name : {"tmpk3x_9q0a", "tmp00000000", ".work.ics.tmp-123", ".a.tmp-9"})
        EXPECT_TRUE(isLeftoverName(name)) << name;
    for (const char* name : {"tmpk3x_9q0", "tmpK3X_9Q0A", "tmpk3x_9q0a.ics", "work.ics.tmp-12",
                             ".work.ics.tmp-", ".work.ics.tmp-1a", ".tmp-12", "tmp.ics"})
        EXPECT_FALSE(isLeftoverName(name)) << name;
}

}  // namespace
}  // namespace olvex::platform::vdir
