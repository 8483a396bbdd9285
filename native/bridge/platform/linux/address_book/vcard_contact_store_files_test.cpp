// The files the address book reads: its layouts, its size bound and the memory of a search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/fake/scoped_home.h"
#include "platform/linux/address_book/vcard_contact_store.h"
#include "platform/linux/vdir/collections.h"
#include "platform/profile.h"

extern char** environ;

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

std::string card(const std::string& body) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

// An ordinary card of about 250 bytes.
std::string person(int i) {
    std::string n = std::to_string(i);
    return card("UID:p-" + n + "\r\nFN:Person " + n + "\r\nN:Person;" + n +
                ";;;\r\nEMAIL;TYPE=WORK:p" + n + "@example.com\r\nTEL;TYPE=CELL:+49 30 " + n +
                "\r\nADR;TYPE=HOME:;;Street " + n + ";Berlin;;10115;Germany\r\n");
}

class VCardFilesTest : public ::testing::Test {
  protected:
    fs::path write(const std::string& where, const std::string& text) {
        const auto path = store_.addressBook() / where;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<std::string> enumerated() {
        std::vector<std::string> ids;
        store_.enumerateContacts({}, [&](const Contact& c) {
            ids.push_back(c.identifier);
            return true;
        });
        return ids;
    }
    std::vector<std::string> named(const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& c : store_.unifiedContactsMatching(
                 {ContactPredicateKind::matchingName, name}, {ContactKey::fullNameFormatter}))
            ids.push_back(c.identifier);
        return ids;
    }

    fake::ScopedHome home_;
    VCardContactStore store_{home_.path()};
};

TEST_F(VCardFilesTest, AccountsHoldCardsOfTheirOwnAndInCollectionFolders) {
    // vdirsyncer's usual layout (a path per account, a folder per server collection) beside
    // the plain one; a collection folder is its account's.
    write("personal/own.vcf", card("UID:own\r\nN:Own;Ann;;;\r\n"));
    write("personal/friends/f1.vcf", card("UID:f1\r\nN:Friend;Bo;;;\r\n"));
    write("personal/friends/F2.VCF", card("UID:f2\r\nN:Friend;Cy;;;\r\n"));
    write("personal/friends/displayname", "Friends");
    write("personal/family/fam.vcf", card("UID:fam\r\nN:Kin;Di;;;\r\n"));
    write("personal/family/deeper/no.vcf", card("UID:deeper\r\nN:Friend;No;;;\r\n"));
    write("personal/.hidden/no.vcf", card("UID:hidden\r\nN:Friend;No;;;\r\n"));
    write("personal/friends/.f3.vcf.tmp", card("UID:temporary\r\nN:Friend;No;;;\r\n"));
    write("work/w.vcf", card("UID:w\r\nN:Work;Ed;;;\r\n"));
    write("work/contacts/c.vcf", card("UID:c\r\nN:Friend;Flo;;;\r\n"));
    EXPECT_EQ(enumerated(), (std::vector<std::string>{"own", "fam", "f2", "f1", "w", "c"}));
    EXPECT_EQ(named("friend"), (std::vector<std::string>{"f2", "f1", "c"}));
    EXPECT_EQ(store_.unifiedContactWithIdentifier("c", {}).identifier, "c");
}

TEST_F(VCardFilesTest, AFileOf33MiBIsReadToItsLastCard) {
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(1 << 20, 'A') + "\r\n";
    std::string text;
    for (int i = 0; i < 33; ++i) text += card("N:Photo;P" + std::to_string(i) + ";;;\r\n" + photo);
    text += card("UID:last\r\nN:Last;Card;;;\r\n");
    ASSERT_GT(text.size(), 33u << 20);
    write("big/all.vcf", text);
    EXPECT_EQ(named("last"), (std::vector<std::string>{"last"}));
    EXPECT_EQ(store_.unifiedContactWithIdentifier("last", {}).identifier, "last");
    EXPECT_EQ(enumerated().size(), 34u);
    int visits = 0;
    store_.enumerateContacts({}, [&](const Contact&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

TEST_F(VCardFilesTest, AFilePastTheBoundFailsEveryReadNamingIt) {
    write("a/small.vcf", card("UID:small\r\nN:Small;Sue;;;\r\n"));
    const fs::path huge = write("a/huge.vcf", card("UID:huge\r\nN:Huge;Hal;;;\r\n"));
    fs::resize_file(huge, vdir::kMaxItemFileSize + 1);
    auto failsNamingIt = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const ContactStoreError& error) {
            EXPECT_NE(error.code(), kContactRecordDoesNotExist);
            EXPECT_NE(std::string(error.what()).find(huge.string()), std::string::npos);
            EXPECT_NE(std::string(error.what()).find("64 MiB"), std::string::npos);
        }
    };
    failsNamingIt([&] { enumerated(); });
    failsNamingIt([&] { named("hal"); });
    failsNamingIt([&] { store_.unifiedContactWithIdentifier("huge", {}); });
    // At the bound the file is read whole.
    fs::resize_file(huge, vdir::kMaxItemFileSize);
    EXPECT_EQ(enumerated(), (std::vector<std::string>{"huge", "small"}));
}

#ifdef VCARD_SEARCH_PROBE
struct Probe {
    long found = -1;
    long mostKb = -1;  // the most memory the search's process held
};

// One search in a process of its own: by name, email or phone, for at most `most` contacts,
// with every file counted as settled or as just written.
Probe probeSearch(const fs::path& profile, const std::string& name,
                  const std::string& kind = "name", size_t most = SIZE_MAX, bool settled = false) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = entry + ":";
        } else {
            env.push_back(entry);
        }
    }
    // The sanitizer keeps freed memory in quarantine, which would count as held.
    env.push_back(asan + "quarantine_size_mb=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VCARD_SEARCH_PROBE, root = profile.string(), query = name,
                kindWord = kind, mostWord = std::to_string(most),
                settledWord = settled ? "settled" : "new";
    std::vector<char*> argv{program.data(),  root.data(),        kindWord.data(), query.data(),
                            mostWord.data(), settledWord.data(), nullptr};
    fs::path out = profile / "probe-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Probe probe;
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return probe;
    }
    std::ifstream(out) >> probe.found >> probe.mostKb;
    return probe;
}

TEST_F(VCardFilesTest, ASearchHoldsWhatItFindsAndOneLargeFileAtATime) {
    // Enough small files for the reader threads, and three files of many ordinary cards each.
    for (int i = 0; i < 100; ++i) write("small/" + std::to_string(i) + ".vcf", person(i));
    write("small/zed.vcf", card("UID:zed\r\nN:Quux;Zed;;;\r\n"));
    Probe baseline = probeSearch(home_.path(), "quux");
    ASSERT_GT(baseline.mostKb, 0);
    EXPECT_EQ(baseline.found, 1);

    constexpr size_t kFileSize = 6u << 20;
    for (int f = 0; f < 3; ++f) {
        std::string text;
        for (int i = 0; text.size() < kFileSize; ++i) text += person(f * 1'000'000 + i);
        write("big/" + std::to_string(f) + ".vcf", text);
    }
    Probe big = probeSearch(home_.path(), "quux");
    EXPECT_EQ(big.found, 1);
    // A search holds what it returns and one large file at a time (with the sanitizer's shadow
    // of it), besides the summaries it keeps of every file (twice while they are written out);
    // every card of one such file at once would take more than ten times its size.
    std::error_code noCache;  // none when the files are too new to be summarised
    const auto summaries =
        std::max<long>(0, static_cast<long>(fs::file_size(
                              cachesFolder(home_.path()) / "contact-summaries.sqlite", noCache)));
    long extraKb = big.mostKb - baseline.mostKb;
    RecordProperty("extra_kB", std::to_string(extraKb));
    EXPECT_LT(extraKb, static_cast<long>(2 * kFileSize + 2 * summaries) / 1024)
        << big.mostKb << " kB against " << baseline.mostKb << " kB, summaries " << summaries;
}

// Six files of 30 MB, three of one card with a million addresses and three of many small cards:
// every search, on the first run (which keeps the summaries of every file) and warm, holds at
// most three times the largest file and 64 MiB beyond what the process holds on its own.
TEST_F(VCardFilesTest, SearchesOfLargeFilesHoldAFewTimesTheLargestFile) {
    write("small/zed.vcf", card("UID:zed\r\nN:Quux;Zed;;;\r\n"));
    const Probe baseline = probeSearch(home_.path(), "quux", "name", SIZE_MAX, true);
    ASSERT_GT(baseline.mostKb, 0);
    constexpr size_t kFileSize = 30'000'000;
    for (int f = 0; f < 3; ++f) {
        std::string n = std::to_string(f);
        std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big" + n + "\r\nN:Person;Big" + n +
                           ";;;\r\nTEL:+1 415 555 010" + n + "\r\n";
        for (int i = 0; text.size() < kFileSize; ++i)
            text += "ADR:;;" + std::to_string(i) + " Main Street;Town;;;\r\n";  // a million
        write("big/a" + n + ".vcf", text + "END:VCARD\r\n");
        text.clear();
        for (int i = 0; text.size() < kFileSize; ++i) text += person(f * 1'000'000 + i);
        write("big/b" + n + ".vcf", text);
    }
    const long boundKb = static_cast<long>(3 * (kFileSize + 200) + (64u << 20)) / 1024;
    const fs::path cache = cachesFolder(home_.path()) / "contact-summaries.sqlite";
    const struct {
        const char *kind, *query;
        size_t most, found;
    } searches[] = {
        {"name", "nobody", SIZE_MAX, 0},
        {"name", "person", 4, 4},  // `contacts search person --limit 3`
        {"phone", "+1 415 555 0102", SIZE_MAX, 1},
    };
    for (const auto& s : searches) {
        fs::remove(cache);
        for (const char* run : {"first", "warm"}) {
            const Probe probe = probeSearch(home_.path(), s.query, s.kind, s.most, true);
            EXPECT_EQ(probe.found, static_cast<long>(s.found)) << s.query << ", " << run;
            RecordProperty(std::string(s.query) + "_" + run + "_kB", std::to_string(probe.mostKb));
            EXPECT_LE(probe.mostKb - baseline.mostKb, boundKb)
                << s.query << ", " << run << ": " << probe.mostKb << " kB against "
                << baseline.mostKb << " kB";
        }
        EXPECT_TRUE(fs::exists(cache)) << s.query;
    }
}
#endif

}  // namespace
}  // namespace olvex::platform
