// The list without a query on its bodiless statement against the reference statement: the same
// generated stores of every generation read both ways, every result compared whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "notes/note_store_queries.h"
#include "notes/testing/note_store_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"

namespace olvex::fixtures {
void PrintTo(const NoteStoreLayout& layout, std::ostream* os);
}  // namespace olvex::fixtures

namespace olvex::notes {
namespace {

using fixtures::NoteStoreBuilder;
using fixtures::NoteStoreLayout;

class ListStatementsTest : public ::testing::TestWithParam<NoteStoreLayout> {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        path_ = (scratch_.path() / "NoteStore.sqlite").string();
        write();
    }

    // 160 notes over a few dates, so that many tie; titles and snippets empty, NULL or present;
    // locked, deleted and body-less notes; folders of which one is Recently Deleted.
    void write() {
        NoteStoreBuilder b(path_, GetParam());
        const int64_t account = b.addAccount({"iCloud"});
        folders_ = {b.addFolder({.name = "Notes", .account = account}),
                    b.addFolder({.name = "Work", .account = account}),
                    b.addFolder({.name = "Recently Deleted", .account = account, .folderType = 1})};
        std::mt19937 random(99);
        auto pick = [&random](int n) { return static_cast<int>(random() % n); };
        const double base = 816687000;
        for (int i = 0; i < 160; ++i) {
            fixtures::NoteSpec note;
            const int title = pick(4);
            if (title == 1) note.title = "";
            if (title >= 2) note.title = "Note " + std::to_string(i);
            const int snippet = pick(3);
            if (snippet == 1) note.snippet = "";
            if (snippet == 2) note.snippet = "snippet " + std::to_string(i);
            note.folder = folders_[static_cast<size_t>(pick(3))];
            note.account = account;
            if (pick(5)) note.modified = base + pick(12) * 60.0;
            if (pick(3)) note.created = base - pick(12) * 60.0;
            note.locked = pick(9) == 0;
            note.deleted = pick(11) == 0;
            const int body = pick(4);
            if (body == 1) note.text = "the body of note " + std::to_string(i);
            if (body == 2) note.rawBody = fixtures::Bytes{};
            if (body == 3) note.rawBody = fixtures::Bytes{0x1F, 0x8B, 8, 0};
            b.addNote(note);
        }
        b.finish();
    }

    Json list(StatementChoice choice, const std::vector<std::string>& words) {
        std::vector<std::string> all = {"notes", "list"};
        all.insert(all.end(), words.begin(), words.end());
        return notesListSQLite(privacy_, path_, Arguments::parse(all), choice);
    }

    Json same(const std::vector<std::string>& words) {
        const Json reference = list(StatementChoice::reference, words);
        EXPECT_EQ(list(StatementChoice::fastest, words), reference);
        return reference;
    }

    fake::FakePrivacy privacy_;
    platform::testing::ScopedHome scratch_;  // this process's own, removed after the test
    std::string path_;
    std::vector<int64_t> folders_;
};

TEST_P(ListStatementsTest, ListsWithoutQueryAgree) {
    EXPECT_GT(same({"--limit", "200"})["notes"].size(), 40u);
    for (const char* limit : {"1", "7", "30"}) same({"--limit", limit});
    same({});
    const std::string uuid = GetParam().storeUUID.value_or("local");
    for (int64_t folder : folders_) {
        same({"--folder", "x-coredata://" + uuid + "/ICFolder/p" + std::to_string(folder),
              "--limit", "5"});
    }
}

// A title that begins with a NUL character reads as empty, in SQL as in the program: the note is
// left out both ways, and the cut still comes after the limit's worth of listed notes.
TEST_P(ListStatementsTest, ATitleBeginningWithNulIsEmptyBothWays) {
    {
        NoteStoreBuilder b(path_, GetParam());
        const int64_t hidden = b.addNote({.title = "x", .modified = 900000000});
        b.exec("UPDATE ZICCLOUDSYNCINGOBJECT SET " + GetParam().noteTitleCol +
               " = char(0) || 'hidden' WHERE Z_PK = " + std::to_string(hidden) + ";");
        b.addNote({.title = "Visible", .modified = 800000000});
        b.finish();
    }
    const Json listed = same({"--limit", "1"});
    ASSERT_EQ(listed["notes"].size(), 1u);
    EXPECT_EQ(listed["notes"][0]["title"], "Visible");
}

INSTANTIATE_TEST_SUITE_P(Stores, ListStatementsTest, ::testing::ValuesIn(fixtures::allLayouts()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace olvex::notes
