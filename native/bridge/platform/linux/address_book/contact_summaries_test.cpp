#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/address_book/vcard_contact_store.h"
#include "platform/profile.h"
#include "platform/testing/file_times.h"
#include "platform/testing/scoped_home.h"
#include "platform/testing/set_aside.h"

// Searches through the summary cache answer exactly as searches that read every card, from
// memory and from the cache file of an earlier run, after every kind of change to a file.
namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

std::string card(const std::string& uid, const std::string& name, const std::string& email) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + name + ";;;;\r\nFN:" + name +
           "\r\nEMAIL:" + email + "\r\nTEL:+1 415 555 0100\r\nEND:VCARD\r\n";
}

class ContactSummariesTest : public ::testing::Test {
  protected:
    ContactSummariesTest() {
        fs::create_directories(book() / "iCloud");
        fs::create_directories(book() / "khard");
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_VCARD_SEEDS)))
            fs::copy_file(seed.path(), book() / "iCloud" / seed.path().filename());
        const char* names[] = {"Müller", "Ortega", "Chen", "Lefèvre", "Okafor"};
        for (int i = 0; i < 60; ++i) {
            std::string n = std::to_string(i);
            write("khard/c" + n + ".vcf",
                  card("c" + n, names[i % 5] + (" " + n), "p" + n + "@example.com"));
        }
        write("khard/moving.vcf", card("moving", "Before", "moving@example.com"));
        write("iCloud/big.vcf", bigFile(""));
    }

    // A file past what the readers parse ahead, read card by card: its cards carry national
    // numbers that only their addresses' country places.
    static std::string bigFile(const std::string& extra) {
        std::string text;
        for (int i = 0; text.size() < (300u << 10); ++i) {
            std::string n = std::to_string(i);
            text += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big-" + n + "\r\nN:Bigg" + n +
                    ";Grande;;;\r\nEMAIL:big" + n + "@example.de\r\nTEL:030 " +
                    std::to_string(1000000 + i) + "\r\nADR:;;Weg " + n +
                    ";Berlin;;;Germany\r\nX-ABADR:de\r\nEND:VCARD\r\n";
        }
        return text + extra;
    }

    fs::path book() const { return home_.path() / "Library/Application Support/AddressBook"; }
    fs::path cacheFile() const { return cachesFolder(home_.path()) / "contact-summaries.sqlite"; }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(book() / name, std::ios::binary) << text;
    }
    static std::string answers(VCardContactStore& store) {
        std::ostringstream out;
        const std::pair<ContactPredicateKind, const char*> queries[] = {
            {ContactPredicateKind::matchingName, "ortega"},
            {ContactPredicateKind::matchingName, "muller 1"},
            {ContactPredicateKind::matchingName, "before"},
            {ContactPredicateKind::matchingName, "after"},
            {ContactPredicateKind::matchingName, "john"},
            {ContactPredicateKind::matchingEmailAddress, "MOVING@example.com"},
            {ContactPredicateKind::matchingEmailAddress, "p7@example.com"},
            {ContactPredicateKind::matchingPhoneNumber, "(415) 555-0100"},
            {ContactPredicateKind::matchingPhoneNumber, "+49 30 1000007"},
            {ContactPredicateKind::matchingPhoneNumber, "030 1000011"},
            {ContactPredicateKind::matchingPhoneNumber, "+49 30 7654321"},
            {ContactPredicateKind::matchingName, "bigg12"},
        };
        for (const auto& [kind, text] : queries) {
            for (const auto& c : store.unifiedContactsMatching(
                     {kind, text}, {ContactKey::fullNameFormatter, ContactKey::emailAddresses}))
                out << c.identifier << '|' << store.fullName(c).value_or("-") << '|'
                    << (c.emailAddresses.empty() ? "-" : c.emailAddresses[0].value) << '\n';
            out << "--\n";
        }
        return out.str();
    }

    std::string reference() {
        return platform::testing::withFileAside(cacheFile(), [&] {
            VCardContactStore plain(home_.path(), [] { return int64_t{0}; });
            return answers(plain);
        });
    }

    void expectSameAnswers(const std::string& step, const std::string& mustShow) {
        const std::string expected = reference();
        EXPECT_NE(expected.find(mustShow), std::string::npos) << step << "\n" << expected;
        EXPECT_EQ(answers(warm_), expected) << step;
        VCardContactStore later(home_.path(), clock_);
        EXPECT_EQ(answers(later), expected) << step;
    }

    platform::testing::ScopedHome home_;
    SummaryCache::WallClock clock_ = [] {
        return platform::testing::wallClockNow() + 10 * SummaryCache::kSettleNanoseconds;
    };
    VCardContactStore warm_{home_.path(), clock_};
};

TEST_F(ContactSummariesTest, AnswersAsReadingEveryCardAfterEveryKindOfChange) {
    expectSameAnswers("first run", "moving|Before|moving@example.com");
    // Found only by their numbers: one written with its country code, one as Berlin writes it.
    expectSameAnswers("first run", "big-7|Grande Bigg7|big7@example.de");
    expectSameAnswers("first run", "big-11|Grande Bigg11|");
    ASSERT_TRUE(fs::exists(cacheFile()));
    expectSameAnswers("warm", "moving|Before|moving@example.com");

    write("khard/moving.vcf", card("moving", "After Longer", "moving@example.com"));
    expectSameAnswers("changed", "moving|After Longer|");

    write("khard/added.vcf", card("added", "John Added", "added@example.com"));
    expectSameAnswers("added", "added|John Added|");

    fs::remove(book() / "khard/added.vcf");
    expectSameAnswers("removed", "moving|After Longer|");
    EXPECT_EQ(answers(warm_).find("added|"), std::string::npos);
    {
        // The large file is summarised like any other, and the removed one forgotten.
        SummaryCache kept(cacheFile());
        kept.load();
        EXPECT_TRUE(kept.knows((book() / "iCloud/big.vcf").string()));
        EXPECT_TRUE(kept.knows((book() / "khard/moving.vcf").string()));
        EXPECT_FALSE(kept.knows((book() / "khard/added.vcf").string()));
    }

    write("iCloud/big.vcf",
          bigFile("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big-new\r\nN:Late;Ortega;;;\r\n"
                  "TEL:030 7654321\r\nX-ABADR:de\r\nEND:VCARD\r\n"));
    expectSameAnswers("large file changed", "big-new|Ortega Late|-\n--\nbig-12|");

    // Same size, the old modification time put back: only the change time tells.
    const fs::path moving = book() / "khard/moving.vcf";
    const timespec before = platform::testing::modifiedOf(moving);
    write("khard/moving.vcf", card("moving", "Johnny Later", "moving@example.com"));
    ASSERT_TRUE(platform::testing::setModified(moving, before));
    expectSameAnswers("touched with an unchanged time", "moving|Johnny Later|");

    // Replaced by a rename, with the same size and time: another inode.
    write("khard/replacement.tmp", card("moving", "Ortega Again", "moving@example.com"));
    ASSERT_TRUE(platform::testing::setModified(book() / "khard/replacement.tmp", before));
    fs::rename(book() / "khard/replacement.tmp", moving);
    expectSameAnswers("replaced by rename", "moving|Ortega Again|");

    // Written, read and changed again within the second, on the real clock.
    clock_ = platform::testing::wallClockNow;
    VCardContactStore now(home_.path(), clock_);
    write("khard/fresh.vcf", card("fresh", "John Fresh", "fresh@example.com"));
    EXPECT_NE(answers(now).find("fresh|John Fresh|"), std::string::npos);
    const timespec fresh = platform::testing::modifiedOf(book() / "khard/fresh.vcf");
    write("khard/fresh.vcf", card("fresh", "Jack Fresh", "fresh@example.com"));
    ASSERT_TRUE(platform::testing::setModified(book() / "khard/fresh.vcf", fresh));
    EXPECT_EQ(answers(now), reference());

    // A damaged cache file changes no answer and is built anew.
    std::ofstream(cacheFile(), std::ios::binary | std::ios::trunc) << "garbage";
    VCardContactStore damaged(home_.path(), clock_);
    EXPECT_EQ(answers(damaged), reference());
}

}  // namespace
}  // namespace olvex::platform
