/*
 * Builds small SQLite note stores in a scratch directory and checks what the schema detection, the
 * SQL text and the list, get and folder reads make of them. The schema tests start from bare
 * column names, and the SQL tests turn such a schema into exact query text. The parameterized
 * suite then writes one fixed set of accounts, folders and notes in each store layout and expects
 * the same answers from them all. The last group changes single properties of a layout, such as
 * its metadata, entities or columns, to reach the edges. In the tests that read a store, the
 * builder has to finish before the first read, and keys returned by the builder are used to form
 * the expected ids.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "frame/failure.h"
#include "frame/testing/failure_of.h"
#include "notes/note_body.h"
#include "notes/note_store_queries.h"
#include "notes/note_store_schema.h"
#include "notes/testing/note_store_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"

namespace olvex::fixtures {
// googletest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of the layout type. Failure messages of the parameterized tests then show the short label.
void PrintTo(const NoteStoreLayout& layout, std::ostream* os) {
    *os << layout.label;
}
}  // namespace olvex::fixtures

namespace olvex::notes {
namespace {

using fixtures::NoteStoreBuilder;
using fixtures::NoteStoreLayout;

// The value is not the point: its initializer runs during static initialization, which puts the
// process in UTC before the first test body. The stamps expected below are written as fixed UTC
// text.
const bool kUtc = [] {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ value now.
    tzset();
    return true;
}();

// 2026-11-18T09:30:00Z in Core Data seconds.
constexpr double kNov18 = 816687000;
// The sample notes are dated as whole-hour offsets from kNov18, so their order and their printed
// stamps can be worked out by hand.
constexpr double kHour = 3600;

// A store file in this process's own scratch directory, removed when the tests end.
std::string scratchStore(const std::string& name) {
    // Built on the first call and shared by later ones, so every store of the run sits under one
    // root.
    static const platform::testing::ScopedHome scratch;
    // The directory is named after the running test, so this must be called from inside one:
    // googletest has no current test info outside. Two stores in the same test need different
    // names, or they get the same path.
    const auto dir =
        scratch.path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized test names hold a slash, as in "Test/label", so more than one directory level
    // may have to be made.
    std::filesystem::create_directories(dir);
    return (dir / (name + ".sqlite")).string();
}

Arguments args(const std::vector<std::string>& words) {
    return Arguments::parse(words);
}

using testing::failureOf;

// Keeps the order of the listing, so comparing the result checks sorting as well as membership. A
// note without a title shows up as an empty string.
std::vector<std::string> titlesOf(const Json& listed) {
    std::vector<std::string> out;
    for (const auto& note : listed["notes"]) out.push_back(note["title"]);
    return out;
}

// --- schema ---

TEST(NoteStoreSchema, PicksTheFirstCandidateOfEachColumn) {
    // The first list holds the columns of the object table, the second those of the note data
    // table. The order given here does not decide the choice: ZFOLDER1 is listed before ZFOLDER,
    // yet ZFOLDER is picked.
    const NoteStoreSchema all = NoteStoreSchema::fromColumns({"ZCREATIONDATE",
                                                              "ZCREATIONDATE1",
                                                              "ZCREATIONDATE3",
                                                              "ZMODIFICATIONDATE",
                                                              "ZMODIFICATIONDATE1",
                                                              "ZACCOUNT",
                                                              "ZACCOUNT2",
                                                              "ZACCOUNT3",
                                                              "ZACCOUNT4",
                                                              "ZFOLDER1",
                                                              "ZFOLDER",
                                                              "ZTITLE",
                                                              "ZTITLE1",
                                                              "ZTITLE2",
                                                              "ZNAME",
                                                              "ZSNIPPET",
                                                              "ZISPASSWORDPROTECTED",
                                                              "ZMARKEDFORDELETION",
                                                              "ZFOLDERTYPE",
                                                              "ZNOTEDATA",
                                                              "ZIDENTIFIER"},
                                                             {"ZDATA"});
    // With several generations of a column present, one is preferred by fixed rank: of
    // ZCREATIONDATE, ZCREATIONDATE1 and ZCREATIONDATE3 it is the last.
    EXPECT_EQ(all.createCol, "ZCREATIONDATE3");
    EXPECT_EQ(all.modCol, "ZMODIFICATIONDATE1");
    EXPECT_EQ(all.accountCol, "ZACCOUNT4");
    EXPECT_EQ(all.folderCol, "ZFOLDER");
    EXPECT_EQ(all.titleCol, "ZTITLE1");
    EXPECT_EQ(all.folderTitleCol, "ZTITLE2");
    EXPECT_EQ(all.accountNameCol, "ZNAME");
    EXPECT_TRUE(all.hasSnippet && all.hasLocked && all.hasDeleted && all.hasFolderType &&
                all.hasNoteDataFk && all.hasZIdentifier && all.hasNoteDataTable);

    // Here the preferred names are absent, so each pick falls back to what exists. ZTITLE ends up
    // serving note titles, folder titles and account names at once.
    const NoteStoreSchema few =
        NoteStoreSchema::fromColumns({"ZMODIFICATIONDATE", "ZTITLE", "ZACCOUNT2", "ZFOLDER1"}, {});
    EXPECT_EQ(few.modCol, "ZMODIFICATIONDATE");
    // A date has no default name: without a creation column the field stays empty, and the SQL can
    // put NULL in its place.
    EXPECT_EQ(few.createCol, std::nullopt);
    EXPECT_EQ(few.accountCol, "ZACCOUNT2");
    EXPECT_EQ(few.folderCol, "ZFOLDER1");
    EXPECT_EQ(few.titleCol, "ZTITLE");
    EXPECT_EQ(few.folderTitleCol, "ZTITLE");
    EXPECT_EQ(few.accountNameCol, "ZTITLE");
    EXPECT_FALSE(few.hasNoteDataTable || few.hasSnippet || few.hasZIdentifier);

    // Title columns differ from the others: with no candidate present they still get the names
    // ZTITLE1 and ZTITLE2. A store like that fails later, when SQLite meets the unknown column.
    const NoteStoreSchema none = NoteStoreSchema::fromColumns({"Z_PK", "Z_ENT"}, {"ZNOTE"});
    EXPECT_EQ(none.titleCol, "ZTITLE1");
    EXPECT_EQ(none.folderTitleCol, "ZTITLE2");
    EXPECT_EQ(none.accountNameCol, std::nullopt);
    EXPECT_EQ(none.accountCol, std::nullopt);
    EXPECT_TRUE(none.noteAccountCols.empty() && none.folderAccountCols.empty());
}

TEST(NoteStoreSchema, AccountReferencesOfCurrentStoresComeFirst) {
    // Notes and folders keep separate, ranked lists of account columns. ZACCOUNT7 counts for
    // notes, ZACCOUNT8 and ZACCOUNT5 for folders, and ZACCOUNT4 closes both lists; ZACCOUNT2 and
    // ZACCOUNT3 are present but enter neither.
    const NoteStoreSchema current = NoteStoreSchema::fromColumns(
        {"ZACCOUNT2", "ZACCOUNT3", "ZACCOUNT4", "ZACCOUNT5", "ZACCOUNT7", "ZACCOUNT8"}, {});
    EXPECT_EQ(current.noteAccountCols, (std::vector<std::string>{"ZACCOUNT7", "ZACCOUNT4"}));
    EXPECT_EQ(current.folderAccountCols,
              (std::vector<std::string>{"ZACCOUNT8", "ZACCOUNT5", "ZACCOUNT4"}));
    // Columns that are missing drop out of the lists without changing the order of the rest.
    const NoteStoreSchema monterey = NoteStoreSchema::fromColumns({"ZACCOUNT4", "ZACCOUNT5"}, {});
    EXPECT_EQ(monterey.noteAccountCols, (std::vector<std::string>{"ZACCOUNT4"}));
    EXPECT_EQ(monterey.folderAccountCols, (std::vector<std::string>{"ZACCOUNT5", "ZACCOUNT4"}));
}

// With only the long-known columns, the SQL is exactly the documented one.
TEST(NoteStoreSql, AssemblesTheQueriesLineByLine) {
    // One account column per side means no inner COALESCE in the join; the test with the newer
    // columns covers the nested form.
    NoteStoreSchema s = NoteStoreSchema::fromColumns(
        {"ZTITLE1", "ZTITLE2", "ZNAME", "ZSNIPPET", "ZFOLDER", "ZACCOUNT4", "ZCREATIONDATE3",
         "ZMODIFICATIONDATE1", "ZISPASSWORDPROTECTED", "ZMARKEDFORDELETION", "ZFOLDERTYPE",
         "ZNOTEDATA", "ZIDENTIFIER"},
        {"ZDATA"});
    // Passing true adds the folder condition with its ?2 parameter. The COALESCE around
    // ZFOLDERTYPE matters for notes without a folder: the left join gives them NULL, and a bare
    // NULL != 1 would not be true and would drop them.
    EXPECT_EQ(listSql(s, true),
              "SELECT\n"
              "  n.Z_PK,\n"
              "  n.ZTITLE1,\n"
              "  n.ZSNIPPET,\n"
              "  f.Z_PK,\n"
              "  f.ZTITLE2,\n"
              "  a.ZNAME,\n"
              "  n.ZCREATIONDATE3,\n"
              "  n.ZMODIFICATIONDATE1,\n"
              "  COALESCE(n.ZISPASSWORDPROTECTED, 0),\n"
              "  nd.ZDATA\n"
              "FROM ZICCLOUDSYNCINGOBJECT n\n"
              "LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = n.ZFOLDER\n"
              "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = COALESCE(f.ZACCOUNT4, n.ZACCOUNT4)\n"
              "LEFT JOIN ZICNOTEDATA nd ON nd.Z_PK = n.ZNOTEDATA\n"
              "WHERE n.Z_ENT = ?1\n"
              "  AND COALESCE(n.ZMARKEDFORDELETION, 0) = 0\n"
              "  AND COALESCE(f.ZFOLDERTYPE, 0) != 1\n"
              "  AND n.ZFOLDER = ?2\n"
              "ORDER BY COALESCE(n.ZMODIFICATIONDATE1, n.ZCREATIONDATE3, 0) DESC, n.Z_PK DESC;");
    // The caller supplies the condition that picks the note, and it takes ?2. Unlike the list
    // query this one has no folder type condition, which is why a note in the trash can still be
    // fetched by id.
    EXPECT_EQ(getSql(s, "n.Z_PK = ?2"),
              "SELECT\n"
              "  n.Z_PK,\n"
              "  n.ZTITLE1,\n"
              "  f.Z_PK,\n"
              "  f.ZTITLE2,\n"
              "  a.ZNAME,\n"
              "  n.ZCREATIONDATE3,\n"
              "  n.ZMODIFICATIONDATE1,\n"
              "  COALESCE(n.ZISPASSWORDPROTECTED, 0),\n"
              "  nd.ZDATA\n"
              "FROM ZICCLOUDSYNCINGOBJECT n\n"
              "LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = n.ZFOLDER\n"
              "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = COALESCE(f.ZACCOUNT4, n.ZACCOUNT4)\n"
              "LEFT JOIN ZICNOTEDATA nd ON nd.Z_PK = n.ZNOTEDATA\n"
              "WHERE n.Z_ENT = ?1\n"
              "  AND n.Z_PK = ?2\n"
              "  AND COALESCE(n.ZMARKEDFORDELETION, 0) = 0\n"
              "LIMIT 1;");
    // The note entity is ?1 and the folder entity ?2. The count runs per folder and skips notes
    // marked for deletion, but it looks at neither title nor body, so it can exceed the number of
    // notes a listing shows.
    EXPECT_EQ(
        foldersSql(s),
        "SELECT f.Z_PK, f.ZTITLE2, a.ZNAME, (SELECT COUNT(*) FROM ZICCLOUDSYNCINGOBJECT n "
        "WHERE n.Z_ENT = ?1 AND n.ZFOLDER = f.Z_PK AND COALESCE(n.ZMARKEDFORDELETION, 0) = 0)\n"
        "FROM ZICCLOUDSYNCINGOBJECT f\n"
        "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = f.ZACCOUNT4\n"
        "WHERE f.Z_ENT = ?2\n"
        "  AND COALESCE(f.ZMARKEDFORDELETION, 0) = 0\n"
        "  AND COALESCE(f.ZFOLDERTYPE, 0) != 1\n"
        "ORDER BY COALESCE(a.ZNAME, '') ASC, COALESCE(f.ZTITLE2, '') ASC;");

    // A bare store: every optional piece falls away, its line stays.
    NoteStoreSchema bare = NoteStoreSchema::fromColumns({"ZTITLE"}, {});
    // Missing columns turn into NULL, or 0 for the locked flag, so the ten result positions are
    // the same as in the full query. With no dates the first sort term is the constant 0, and the
    // key alone sets the order.
    EXPECT_EQ(listSql(bare, false),
              "SELECT\n  n.Z_PK,\n  n.ZTITLE,\n  NULL,\n  NULL,\n  NULL,\n  NULL,\n  NULL,\n"
              "  NULL,\n  0,\n  NULL\nFROM ZICCLOUDSYNCINGOBJECT n\n\n\n\nWHERE n.Z_ENT = ?1\n"
              "  \n  \n  \nORDER BY COALESCE(NULL, NULL, 0) DESC, n.Z_PK DESC;");
    // Without a folder column there is nothing to count by, so the count is a constant 0. The
    // folder entity keeps number ?2 even though ?1 no longer appears.
    EXPECT_EQ(
        foldersSql(bare),
        "SELECT f.Z_PK, f.ZTITLE, NULL, 0\nFROM ZICCLOUDSYNCINGOBJECT f\n\nWHERE f.Z_ENT = ?2\n"
        "  \n  \nORDER BY COALESCE(NULL, '') ASC, COALESCE(f.ZTITLE, '') ASC;");
}

TEST(NoteStoreSql, CurrentStoresJoinTheAccountThroughTheNewerColumns) {
    // All the newer account columns are present beside ZACCOUNT4, so both sides of the join need a
    // COALESCE of their own.
    const NoteStoreSchema s =
        NoteStoreSchema::fromColumns({"ZTITLE1", "ZTITLE2", "ZNAME", "ZFOLDER", "ZACCOUNT4",
                                      "ZACCOUNT5", "ZACCOUNT7", "ZACCOUNT8"},
                                     {});
    // The folder's references are tried before the note's. If f.ZACCOUNT8 is NULL and f.ZACCOUNT5
    // is 3, the account is 3 whatever the note says; with no folder joined, all f columns are NULL
    // and the note's own columns decide.
    EXPECT_NE(listSql(s, false).find(
                  "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = COALESCE(COALESCE(f.ZACCOUNT8, "
                  "f.ZACCOUNT5, f.ZACCOUNT4), COALESCE(n.ZACCOUNT7, n.ZACCOUNT4))\n"),
              std::string::npos);
    // The folder query has no note row to fall back on, so it uses the folder's list alone.
    EXPECT_NE(foldersSql(s).find("LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = "
                                 "COALESCE(f.ZACCOUNT8, f.ZACCOUNT5, f.ZACCOUNT4)\n"),
              std::string::npos);
}

TEST(ParseCoreDataPK, ReadsTheKeyOutOfAnId) {
    struct Case {
        std::string ref;
        std::string entity;
        std::optional<int64_t> pk;
    };
    // The store part of an id is ignored, but the entity part has to match the one asked for. Bare
    // forms such as p42, 42 and +42 carry no entity and are accepted. The number must be whole and
    // fit 64 bits: the twenty-digit case is above 9223372036854775807 and gives no key instead of
    // a wrapped one.
    const std::vector<Case> cases = {
        {"x-coredata://S/ICNote/p42", "ICNote", 42},
        {"x-coredata://OTHER-STORE/ICNote/p7", "ICNote", 7},
        {"p42", "ICNote", 42},
        {"42", "ICNote", 42},
        {"+42", "ICNote", 42},
        {"x-coredata://S/ICFolder/p7", "ICNote", std::nullopt},
        {"x-coredata://S/ICFolder/p7", "ICFolder", 7},
        {"x-coredata://S/ICNote/pabc", "ICNote", std::nullopt},
        {"x-coredata://S/ICNote/p 4", "ICNote", std::nullopt},
        {"x-coredata://S/ICNote/p99999999999999999999", "ICNote", std::nullopt},
        {"DEMO-FOLDER-NOTES", "ICFolder", std::nullopt},
        {"", "ICNote", std::nullopt},
    };
    // Streaming the reference names the failing row, since all cases share this one assertion.
    for (const auto& c : cases) EXPECT_EQ(parseCoreDataPK(c.ref, c.entity), c.pk) << c.ref;
}

TEST(CoreDataStamp, PrintsWholeSecondsAndSkipsZero) {
    EXPECT_EQ(coreDataStamp(std::nullopt), std::nullopt);
    // Zero is treated as "no date", not as the first second of 2001.
    EXPECT_EQ(coreDataStamp(0.0), std::nullopt);
    // The fraction is cut, not rounded: rounding 1.5 would print second 2.
    EXPECT_EQ(coreDataStamp(1.5), "2001-01-01T00:00:01Z");
    // From 2001-01-01 to 2026-11-18 there are 9452 days, or 816652800 seconds; the remaining 34200
    // are 9 hours 30 minutes.
    EXPECT_EQ(coreDataStamp(kNov18), "2026-11-18T09:30:00Z");
}

// --- a store of each generation ---

struct Sample {
    // Each field is a primary key handed back by the builder. Accounts, folders and notes share
    // one table, so a key alone does not tell which kind of row it names.
    int64_t icloud, local;
    int64_t notes, work, trash, deletedFolder, unnamed;
    int64_t groceries, cafe, meeting, locked, deleted, trashed, empty, bodyOnly, undated,
        brokenBody;
};

// The same notes in every generation; only the columns they live in differ.
Sample fillSample(NoteStoreBuilder& b) {
    // Accounts come first, then folders, then notes, because each later row stores the keys of the
    // earlier ones.
    Sample s{};
    s.icloud = b.addAccount({"iCloud", "ACC-ICLOUD"});
    s.local = b.addAccount({"On My Mac", "ACC-LOCAL"});
    s.notes = b.addFolder({.name = "Notes", .account = s.icloud, .identifier = "FOLDER-NOTES"});
    s.work = b.addFolder({.name = "Work", .account = s.local, .identifier = "FOLDER-WORK"});
    // Folder type 1 is what the queries test for: it keeps this folder out of the folder list and
    // its notes out of the note list.
    s.trash = b.addFolder({.name = "Recently Deleted",
                           .account = s.icloud,
                           .folderType = 1,
                           .identifier = "FOLDER-TRASH"});
    s.deletedFolder = b.addFolder({.name = "Gone", .account = s.icloud, .deleted = true});
    // The folder SQL has no condition on names, so this row tells whether the nameless folder is
    // dropped all the same.
    s.unnamed = b.addFolder({.name = "", .account = s.icloud});
    // Sort times step back hour by hour so that no two dated notes tie: Groceries 0, Meeting 1,
    // Café list 2, Secrets 3, Deleted 4, In the trash 5, the empty note 6, the body-only note 7,
    // Broken 8. Undated has no time and sorts as 0, after them all.
    s.groceries = b.addNote({.title = "Groceries",
                             .snippet = "Milk, eggs",
                             .folder = s.notes,
                             .account = s.icloud,
                             .created = kNov18 - 10 * kHour,
                             .modified = kNov18,
                             .identifier = "NOTE-GROCERIES",
                             .text = "Groceries\nMilk, eggs"});
    s.cafe = b.addNote({.title = "Café list",
                        .snippet = "Where to go",
                        .folder = s.notes,
                        .account = s.icloud,
                        .created = kNov18 - 20 * kHour,
                        .modified = kNov18 - 2 * kHour,
                        .text = "Café list\nWhere to go"});
    s.meeting = b.addNote({.title = "Meeting",
                           .snippet = "Agenda",
                           .folder = s.work,
                           .account = s.local,
                           .created = kNov18 - 30 * kHour,
                           .modified = kNov18 - 1 * kHour,
                           .text = "Meeting\nAgenda\nThe budget is a zebra topic"});
    // Both the snippet and the text hold words that the search tests look for, so a match on
    // either would show that locked content had been searched.
    s.locked = b.addNote({.title = "Secrets",
                          .snippet = "hidden snippet",
                          .folder = s.notes,
                          .account = s.icloud,
                          .created = kNov18 - 40 * kHour,
                          .modified = kNov18 - 3 * kHour,
                          .locked = true,
                          .text = "Secrets zebra"});
    // Matches "zebra" in snippet and body; the deletion mark alone has to keep it out of the
    // results.
    s.deleted = b.addNote({.title = "Deleted",
                           .snippet = "zebra",
                           .folder = s.notes,
                           .account = s.icloud,
                           .modified = kNov18 - 4 * kHour,
                           .deleted = true,
                           .text = "zebra"});
    // Not marked for deletion itself. Its folder's type hides it from lists, while a fetch by id
    // still finds it.
    s.trashed = b.addNote({.title = "In the trash",
                           .snippet = "old",
                           .folder = s.trash,
                           .account = s.icloud,
                           .modified = kNov18 - 5 * kHour,
                           .text = "In the trash zebra"});
    // No title, snippet or body, so lists skip it, yet it still counts in its folder's note_count.
    s.empty = b.addNote(
        {.title = "", .folder = s.notes, .account = s.icloud, .modified = kNov18 - 6 * kHour});
    // Has no modification date, so the sort falls back to the creation date. Title and snippet are
    // empty, which leaves the body as the one place its text can be found.
    s.bodyOnly = b.addNote({.title = "",
                            .snippet = "",
                            .folder = s.work,
                            .account = s.local,
                            .created = kNov18 - 7 * kHour,
                            .text = "A note found only through its body: zebra crossing"});
    s.undated = b.addNote(
        {.title = "Undated", .snippet = "no dates", .folder = s.work, .account = s.local});
    // The stored body is not readable as note text. The title keeps the note in lists, and a fetch
    // has to return it without a body instead of failing.
    s.brokenBody = b.addNote({.title = "Broken",
                              .snippet = "",
                              .folder = s.work,
                              .account = s.local,
                              .modified = kNov18 - 8 * kHour,
                              .rawBody = fixtures::Bytes{0x1F, 0x8B, 8, 0, 1, 2, 3}});
    return s;
}

// Runs every test below once per layout, each time on a freshly written store, so an expected
// value here must hold for all layouts. Anything that depends on an optional column is guarded by
// a check of the parameter.
class EachGeneration : public ::testing::TestWithParam<NoteStoreLayout> {
  protected:
    // The store must be finished before a test body reads it. The UUID is dereferenced without a
    // check, so each layout handed to this suite needs one; the store without metadata is tested
    // separately.
    void SetUp() override {
        path = scratchStore(GetParam().label);
        NoteStoreBuilder builder(path, GetParam());
        sample = fillSample(builder);
        builder.finish();
        uuid = *GetParam().storeUUID;
    }
    // Ids are put together by hand here, so comparing with them pins down the exact id format that
    // the reads return.
    std::string noteId(int64_t pk) const {
        return "x-coredata://" + uuid + "/ICNote/p" + std::to_string(pk);
    }
    std::string folderId(int64_t pk) const {
        return "x-coredata://" + uuid + "/ICFolder/p" + std::to_string(pk);
    }
    // Puts the command words in front, so tests pass just the options.
    Json list(const std::vector<std::string>& words) {
        std::vector<std::string> all = {"notes", "list"};
        all.insert(all.end(), words.begin(), words.end());
        return notesListSQLite(privacy, path, args(all));
    }
    // No open errors are set in this suite, so every read gets through to the store.
    fake::FakePrivacy privacy;
    std::string path;
    std::string uuid;
    Sample sample{};
};

TEST_P(EachGeneration, ListsFoldersWithAccountsAndCounts) {
    // Deleted, trashed and nameless folders stay out; counts leave out deleted notes; the
    // order is SQLite's binary one, so "On My Mac" comes before "iCloud".
    const Json folders = notesFoldersSQLite(privacy, path);
    // Work counts Meeting, the body-only note, Undated and Broken. Notes counts Groceries, Café
    // list, Secrets and the empty note, which the note list leaves out; the deleted note is not
    // counted.
    const Json expected = Json::array({
        {{"id", folderId(sample.work)},
         {"name", "Work"},
         {"note_count", 4},
         {"account", "On My Mac"}},
        {{"id", folderId(sample.notes)},
         {"name", "Notes"},
         {"note_count", 4},
         {"account", "iCloud"}},
    });
    EXPECT_EQ(folders, expected);
}

TEST_P(EachGeneration, ListsNotesNewestFirstWithTheirPlacement) {
    const Json listed = list({});
    EXPECT_EQ(listed["source"], "sqlite");
    EXPECT_EQ(listed["more"], false);
    // Seven of the ten notes remain: the deleted, trashed and empty ones are gone. The empty
    // string is the body-only note, kept because it has a body.
    EXPECT_EQ(titlesOf(listed), (std::vector<std::string>{"Groceries", "Meeting", "Café list",
                                                          "Secrets", "", "Broken", "Undated"}));
    // The whole object is compared, so an added key fails the test as well as a changed one. Ten
    // hours before 09:30 on the 18th gives 23:30 on the 17th.
    EXPECT_EQ(listed["notes"][0], (Json{{"id", noteId(sample.groceries)},
                                        {"title", "Groceries"},
                                        {"locked", false},
                                        {"snippet", "Milk, eggs"},
                                        {"folder", "Notes"},
                                        {"folder_id", folderId(sample.notes)},
                                        {"account", "iCloud"},
                                        {"created_at", "2026-11-17T23:30:00Z"},
                                        {"modified_at", "2026-11-18T09:30:00Z"}}));
    // Locked: no snippet. The body-only note sorts by its creation date, the undated one last.
    EXPECT_EQ(listed["notes"][3], (Json{{"id", noteId(sample.locked)},
                                        {"title", "Secrets"},
                                        {"locked", true},
                                        {"folder", "Notes"},
                                        {"folder_id", folderId(sample.notes)},
                                        {"account", "iCloud"},
                                        {"created_at", "2026-11-16T17:30:00Z"},
                                        {"modified_at", "2026-11-18T06:30:00Z"}}));
    EXPECT_EQ(listed["notes"][4]["id"], noteId(sample.bodyOnly));
    // A plain listing does not make up a snippet from the body; a search that matches in the body
    // does.
    EXPECT_FALSE(listed["notes"][4].contains("snippet"));
    // Missing dates leave their keys out instead of giving null.
    EXPECT_FALSE(listed["notes"][6].contains("created_at"));
    EXPECT_FALSE(listed["notes"][6].contains("modified_at"));
}

TEST_P(EachGeneration, LimitsAndSaysWhetherMoreMatched) {
    const Json two = list({"--limit", "2"});
    EXPECT_EQ(titlesOf(two), (std::vector<std::string>{"Groceries", "Meeting"}));
    EXPECT_EQ(two["more"], true);
    // Four rows of this folder pass the SQL, but the empty note is then dropped. With three left
    // and a limit of 3, "more" must be false, so it cannot be decided from the number of rows
    // fetched.
    const Json exact = list({"--folder", folderId(sample.notes), "--limit", "3"});
    EXPECT_EQ(titlesOf(exact), (std::vector<std::string>{"Groceries", "Café list", "Secrets"}));
    EXPECT_EQ(exact["more"], false);
}

TEST_P(EachGeneration, SearchesTitlesSnippetsAndBodies) {
    // Matching ignores both case and accents: CAFE finds Café.
    EXPECT_EQ(titlesOf(list({"--query", "CAFE"})), (std::vector<std::string>{"Café list"}));
    EXPECT_EQ(titlesOf(list({"--query", "agenda"})), (std::vector<std::string>{"Meeting"}));
    // Bodies: the locked, deleted and trashed notes hold the word too and stay out.
    const Json zebra = list({"--query", "Zebra"});
    EXPECT_EQ(titlesOf(zebra), (std::vector<std::string>{"Meeting", ""}));
    EXPECT_EQ(zebra["notes"][0]["snippet"], "Agenda");  // the stored snippet stays
    // The stored snippet is empty, so the matching body supplies one.
    EXPECT_EQ(zebra["notes"][1]["snippet"], "A note found only through its body: zebra crossing");
    // A locked note can be found by its title, which the listing shows anyway.
    EXPECT_EQ(titlesOf(list({"--query", "secrets"})), (std::vector<std::string>{"Secrets"}));
    // The word occurs in the locked note's snippet and nowhere else, so an empty result shows that
    // this snippet is not searched.
    EXPECT_EQ(titlesOf(list({"--query", "hidden"})), std::vector<std::string>{});
    EXPECT_EQ(titlesOf(list({"--query", "nothing has this"})), std::vector<std::string>{});
}

TEST_P(EachGeneration, FiltersByFolderIdOrIdentifier) {
    EXPECT_EQ(titlesOf(list({"--folder", folderId(sample.work)})),
              (std::vector<std::string>{"Meeting", "", "Broken", "Undated"}));
    // An id from any store resolves by its number; an empty --folder filters nothing.
    EXPECT_EQ(titlesOf(list({"--folder",
                             "x-coredata://ELSEWHERE/ICFolder/p" + std::to_string(sample.work),
                             "--limit", "1"})),
              (std::vector<std::string>{"Meeting"}));
    EXPECT_EQ(list({"--folder", ""})["notes"].size(), 7u);
    // The trash resolves but its folder type keeps its notes out.
    EXPECT_EQ(list({"--folder", folderId(sample.trash)})["notes"].size(), 0u);
    // Text identifiers can be looked up just in layouts that have the identifier column.
    if (GetParam().identifier) {
        EXPECT_EQ(titlesOf(list({"--folder", "FOLDER-NOTES", "--limit", "1"})),
                  (std::vector<std::string>{"Groceries"}));
    }
    const Failure unknown = failureOf([&] { list({"--folder", "NO-SUCH-FOLDER"}); });
    EXPECT_EQ(unknown.code, "not_found");
    EXPECT_EQ(unknown.message, kNoFolderMessage);
    // The number belongs to an existing row, but that row is a note. The lookup therefore has to
    // check the entity of the row, not merely that the key exists.
    EXPECT_EQ(failureOf([&] { list({"--folder", folderId(sample.groceries)}); }).code, "not_found");
}

TEST_P(EachGeneration, GetsOneNoteWithItsBody) {
    // The result has "body" and "source" but no "snippet", which the get query does not select.
    const Json note = notesGetSQLite(privacy, path, noteId(sample.meeting));
    EXPECT_EQ(note, (Json{{"id", noteId(sample.meeting)},
                          {"title", "Meeting"},
                          {"locked", false},
                          {"source", "sqlite"},
                          {"folder", "Work"},
                          {"folder_id", folderId(sample.work)},
                          {"account", "On My Mac"},
                          {"created_at", "2026-11-17T03:30:00Z"},
                          {"modified_at", "2026-11-18T08:30:00Z"},
                          {"body", "Meeting\nAgenda\nThe budget is a zebra topic"}}));
    // Any store's id, p42 and 42 name the same note.
    for (const std::string& ref :
         {"x-coredata://OTHER/ICNote/p" + std::to_string(sample.meeting),
          "p" + std::to_string(sample.meeting), std::to_string(sample.meeting)}) {
        EXPECT_EQ(notesGetSQLite(privacy, path, ref)["title"], "Meeting") << ref;
    }
    // A note in the trash can be fetched; a locked one has no body; a broken body is no error.
    EXPECT_EQ(notesGetSQLite(privacy, path, noteId(sample.trashed))["body"], "In the trash zebra");
    const Json locked = notesGetSQLite(privacy, path, noteId(sample.locked));
    EXPECT_EQ(locked["locked"], true);
    EXPECT_FALSE(locked.contains("body"));
    const Json broken = notesGetSQLite(privacy, path, noteId(sample.brokenBody));
    // An unreadable body is left out altogether, and it does not count as a truncated one.
    EXPECT_FALSE(broken.contains("body"));
    EXPECT_FALSE(broken.contains("truncated"));
}

TEST_P(EachGeneration, GetFailsForNotesItDoesNotShow) {
    // Four different causes: a row marked deleted, a key that no row has, an id of the wrong
    // entity and text that matches nothing. The caller sees the same code and message for each.
    for (const std::string& ref : {noteId(sample.deleted), noteId(9999), folderId(sample.notes),
                                   std::string("NO-SUCH-NOTE")}) {
        const Failure f = failureOf([&] { notesGetSQLite(privacy, path, ref); });
        EXPECT_EQ(f.code, "not_found") << ref;
        EXPECT_EQ(f.message, kNoNoteMessage) << ref;
    }
    if (GetParam().identifier) {
        EXPECT_EQ(notesGetSQLite(privacy, path, "NOTE-GROCERIES")["title"], "Groceries");
    }
}

// The label becomes the end of each test name, so labels must be unique and made of letters,
// digits and underscores. The fixture uses it as the store's file name too.
INSTANTIATE_TEST_SUITE_P(Stores, EachGeneration, ::testing::ValuesIn(fixtures::allLayouts()),
                         [](const auto& info) { return info.param.label; });

// --- edges of single stores ---

TEST(NoteStore, CurrentStoresFindAccountsThroughNotesAndFolders) {
    // A note without a folder takes its own account; a folder's reference wins over the note's.
    for (const NoteStoreLayout& layout : {fixtures::montereyLayout(), fixtures::currentLayout()}) {
        // Both rounds run inside one test and share its directory, so the label keeps their files
        // apart.
        const std::string path = scratchStore(layout.label);
        NoteStoreBuilder b(path, layout);
        const int64_t icloud = b.addAccount({"iCloud"});
        const int64_t gmail = b.addAccount({"Gmail"});
        const int64_t folder = b.addFolder({.name = "Inbox", .account = gmail});
        // Modified times 2 and 1 put the loose note at index 0 and the filed one at index 1.
        const int64_t loose =
            b.addNote({.title = "Loose", .account = icloud, .modified = 2, .text = "x"});
        // The folder belongs to Gmail and the note itself to iCloud, so the expected "Gmail" shows
        // which reference wins.
        const int64_t filed = b.addNote(
            {.title = "Filed", .folder = folder, .account = icloud, .modified = 1, .text = "y"});
        b.finish();
        fake::FakePrivacy privacy;
        const Json listed = notesListSQLite(privacy, path, args({"notes", "list"}));
        // An assertion that stops the test, because the lines below index into the array.
        ASSERT_EQ(listed["notes"].size(), 2u) << layout.label;
        EXPECT_EQ(listed["notes"][0]["account"], "iCloud") << layout.label;
        EXPECT_EQ(listed["notes"][1]["account"], "Gmail") << layout.label;
        EXPECT_FALSE(listed["notes"][0].contains("folder_id"));
        EXPECT_EQ(notesGetSQLite(privacy, path, std::to_string(loose))["account"], "iCloud");
        EXPECT_EQ(notesGetSQLite(privacy, path, std::to_string(filed))["account"], "Gmail");
        EXPECT_EQ(notesFoldersSQLite(privacy, path)[0]["account"], "Gmail") << layout.label;
    }
}

TEST(NoteStore, EntitiesAndMetadataComeFromTheStore) {
    NoteStoreLayout layout = fixtures::legacyLayout();
    layout.storeUUID.reset();  // an empty Z_METADATA
    const std::string path = scratchStore("no-metadata");
    NoteStoreBuilder b(path, layout);
    const int64_t note = b.addNote({.title = "Only", .text = "x"});
    b.finish();
    fake::FakePrivacy privacy;
    // Without a store UUID the id carries "local" in its place, and the key part is unchanged.
    EXPECT_EQ(notesGetSQLite(privacy, path, std::to_string(note))["id"],
              "x-coredata://local/ICNote/p" + std::to_string(note));

    NoteStoreLayout noFolders = fixtures::legacyLayout();
    // The store names no folder entity. All three reads refuse such a store, even the fetch of a
    // single note, so the entities are needed before any query can run.
    noFolders.entities = {{"ICAccount", 2}, {"ICNote", 8}};
    const std::string unsupported = scratchStore("no-folder-entity");
    NoteStoreBuilder(unsupported, noFolders).finish();
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { notesFoldersSQLite(privacy, unsupported); },
             [&] {
                 notesListSQLite(privacy, unsupported, args({"notes", "list"}));
             },
             [&] { notesGetSQLite(privacy, unsupported, "1"); }}) {
        const Failure f = failureOf(read);
        EXPECT_EQ(f.code, "failed");
        EXPECT_EQ(f.message, "Unsupported Apple Notes database schema.");
    }
}

TEST(NoteStore, AStoreWithoutTitleColumnsFailsWithSQLitesText) {
    NoteStoreLayout layout = fixtures::legacyLayout();
    // Renaming both title columns leaves no candidate, so the schema falls back to its default
    // name ZTITLE1, which the table lacks.
    layout.noteTitleCol = layout.folderTitleCol = "ZNAME";  // no ZTITLE or ZTITLE1 at all
    const std::string path = scratchStore("no-title");
    NoteStoreBuilder(path, layout).finish();
    fake::FakePrivacy privacy;
    const Failure f = failureOf([&] { notesListSQLite(privacy, path, args({"notes", "list"})); });
    EXPECT_EQ(f.code, "failed");
    // The store has no rows at all: SQLite resolves column names when it prepares a statement, so
    // the error does not depend on data. The 1 is SQLite's generic error code.
    EXPECT_EQ(f.message, "SQLite query failed (1): no such column: n.ZTITLE1.");
}

TEST(NoteStore, GetWithoutANumberOnAStoreWithoutIdentifiersTouchesNoNotes) {
    const std::string path = scratchStore("early");
    NoteStoreBuilder b(path, fixtures::earlyLayout());
    b.addNote({.title = "x", .text = "x"});
    b.finish();
    fake::FakePrivacy privacy;
    // The reference gives no row number, and this layout has no identifier column to compare it
    // with, so no note can match even though the store holds one.
    const Failure f = failureOf([&] { notesGetSQLite(privacy, path, "NOTE-GROCERIES"); });
    EXPECT_EQ(f.code, "not_found");
    EXPECT_EQ(f.message, kNoNoteMessage);
}

TEST(NoteStore, LongBodiesAreCutToTheBudget) {
    const std::string path = scratchStore("long");
    NoteStoreBuilder b(path, fixtures::currentLayout());
    std::string text;
    // Stops at the first length of 600000 bytes or more, which has to stay above the body budget
    // for the cut to happen. The umlauts take two bytes each in UTF-8, so a cut at a fixed byte
    // could fall inside a character.
    while (text.size() < 600000)
        text += "Zwölf Boxkämpfer jagen Viktor quer über den Sylter Deich. ";
    const int64_t pk = b.addNote({.title = "Long", .text = text});
    const int64_t small = b.addNote({.title = "Small", .text = "fits"});
    b.finish();
    fake::FakePrivacy privacy;
    const Json note = notesGetSQLite(privacy, path, std::to_string(pk));
    const std::string body = note["body"];
    EXPECT_LE(body.size(), kNoteBodyBudgetBytes);
    // A UTF-8 character has at most four bytes, so stepping back to a character boundary gives up
    // three at the most.
    EXPECT_GT(body.size(), kNoteBodyBudgetBytes - 4);
    // The result must be an unchanged beginning of the text, with nothing added at the cut.
    EXPECT_EQ(text.compare(0, body.size(), body), 0);
    EXPECT_EQ(note["truncated"], true);
    // The key is absent for a body that fits, not present as false.
    EXPECT_FALSE(notesGetSQLite(privacy, path, std::to_string(small)).contains("truncated"));
}

TEST(NoteStore, NotesWithoutTitleSnippetOrBodyAreLeftOut) {
    const std::string path = scratchStore("blank");
    NoteStoreBuilder b(path, fixtures::legacyLayout());
    // The newest of the three, so it would be first in the list if it were not dropped.
    b.addNote({.title = "", .snippet = "", .modified = 3});
    // Just as bare as the one above, but locked, and that is enough to keep it, with an empty
    // title.
    b.addNote({.modified = 2, .locked = true});
    b.addNote({.snippet = "only a snippet", .modified = 1});
    b.finish();
    fake::FakePrivacy privacy;
    const Json listed = notesListSQLite(privacy, path, args({"notes", "list"}));
    ASSERT_EQ(listed["notes"].size(), 2u);
    EXPECT_EQ(listed["notes"][0]["locked"], true);
    EXPECT_EQ(listed["notes"][0]["title"], "");
    EXPECT_EQ(listed["notes"][1]["snippet"], "only a snippet");
}

TEST(NoteStore, AStoreWithFewColumnsStillReads) {
    NoteStoreLayout layout = fixtures::earlyLayout();
    layout.label = "minimal";
    // An empty name stands for a column the store does not have.
    layout.folderCol = layout.createCol = layout.modCol = "";
    layout.snippet = layout.locked = layout.deleted = layout.folderType = false;
    layout.noteDataTable = false;
    const std::string path = scratchStore("minimal");
    NoteStoreBuilder b(path, layout);
    const int64_t account = b.addAccount({"Local"});
    const int64_t folder = b.addFolder({.name = "Only folder", .account = account});
    // The text has no table to go to in this layout, so neither a search nor a fetch can find it
    // again.
    const int64_t first = b.addNote({.title = "First", .account = account, .text = "x"});
    const int64_t second = b.addNote({.title = "Second", .account = account, .text = "y"});
    b.finish();
    fake::FakePrivacy privacy;
    // No folder column: the --folder id resolves but cannot filter; ties sort by key.
    const Json listed = notesListSQLite(
        privacy, path,
        args({"notes", "list", "--folder", "x-coredata://S/ICFolder/p" + std::to_string(folder)}));
    ASSERT_EQ(listed["notes"].size(), 2u);
    // The folder filter had no column to work on, so both notes are returned. Without dates they
    // all sort as 0, and the higher key, Second, comes first.
    EXPECT_EQ(
        listed["notes"][0],
        (Json{{"id", "x-coredata://" + *layout.storeUUID + "/ICNote/p" + std::to_string(second)},
              {"title", "Second"},
              {"locked", false},
              {"account", "Local"}}));
    EXPECT_EQ(titlesOf(listed), (std::vector<std::string>{"Second", "First"}));
    // Neither title contains an x and the bodies were not stored, so nothing matches.
    EXPECT_EQ(notesListSQLite(privacy, path, args({"notes", "list", "--query", "x"}))["notes"],
              Json::array());
    EXPECT_FALSE(notesGetSQLite(privacy, path, std::to_string(first)).contains("body"));
    EXPECT_EQ(notesFoldersSQLite(privacy, path),
              Json::array({{{"id", "x-coredata://" + *layout.storeUUID + "/ICFolder/p" +
                                       std::to_string(folder)},
                            {"name", "Only folder"},
                            {"note_count", 0},
                            {"account", "Local"}}}));
}

TEST(NoteStore, OpenFailuresKeepTheirCodes) {
    fake::FakePrivacy privacy;
    const std::string missing = scratchStore("missing");
    // Makes sure that no file is there; its directory stays, and the next step needs that path.
    std::filesystem::remove(missing);
    // Has to run before the open error is set, since that error changes the code for this same
    // path.
    EXPECT_EQ(failureOf([&] { notesFoldersSQLite(privacy, missing); }).code, "not_found");
    // The error is set on the directory while the file is still missing. The expected code changes
    // from not_found to full_disk_access_required, so a denied directory takes precedence over an
    // absent file.
    privacy.openErrors[std::filesystem::path(missing).parent_path().string()] = EPERM;
    const Failure denied = failureOf([&] { notesFoldersSQLite(privacy, missing); });
    EXPECT_EQ(denied.code, "full_disk_access_required");
    EXPECT_EQ(denied.message,
              "Full Disk Access is required to read Apple Notes. Turn it on in System Settings > "
              "Privacy & Security > Full Disk Access > Olvex.");
}

}  // namespace
}  // namespace olvex::notes
