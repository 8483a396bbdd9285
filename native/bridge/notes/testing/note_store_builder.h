#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace olvex::fixtures {

using Bytes = std::vector<uint8_t>;

// --- Note bodies as the Notes app stores them ---

// A body message: the text at outer field 2 -> 3 -> 2, among the other fields and wire types
// (varints, fixed 32- and 64-bit values, nested runs) that real bodies carry around it.
Bytes noteBodyMessage(const std::string& text);

struct GzipHeader {
    std::optional<std::string> name{};     // FNAME
    std::optional<std::string> comment{};  // FCOMMENT
    std::optional<Bytes> extra{};          // FEXTRA
    bool headerCrc = false;                // FHCRC
};
// Raw DEFLATE (no zlib header or checksum).
Bytes rawDeflate(const Bytes& data);
// One gzip member with a correct CRC-32 and size trailer.
Bytes gzipMember(const Bytes& data, const GzipHeader& header = {});
// What the store holds for a note: the gzip'd body message.
Bytes storedNoteBody(const std::string& text);

// --- Store layouts ---

// How a note finds its body row.
enum class BodyLink { noteDataColumn, noteBackReference };

// The column names of one generation of the Notes store. An empty name means the store has no
// such column.
struct NoteStoreLayout {
    std::string label;
    std::string noteTitleCol = "ZTITLE1";
    std::string folderTitleCol = "ZTITLE2";
    std::string accountNameCol = "ZNAME";
    std::string createCol = "ZCREATIONDATE1";
    std::string modCol = "ZMODIFICATIONDATE1";
    std::string noteAccountCol = "ZACCOUNT2";    // where a note points to its account
    std::string folderAccountCol = "ZACCOUNT2";  // where a folder points to its account
    std::string folderCol = "ZFOLDER";
    // Present in the table but never filled (columns the Notes app moved away from).
    std::vector<std::string> unusedColumns;
    BodyLink bodyLink = BodyLink::noteDataColumn;
    bool snippet = true;
    bool locked = true;
    bool deleted = true;
    bool folderType = true;
    bool identifier = true;
    bool noteDataTable = true;
    std::optional<std::string> storeUUID = std::string("5D2C1C3A-6F0B-4E55-9A37-0C1D2E3F4A5B");
    // Entity numbers of Z_PRIMARYKEY; each generation numbers them differently.
    std::map<std::string, int64_t> entities = {
        {"ICAccount", 2}, {"ICAttachment", 5}, {"ICFolder", 4}, {"ICNote", 8}};
};

// macOS 10.13-11: ZTITLE1 / ZCREATIONDATE1 / ZACCOUNT2, bodies found through ZNOTEDATA.
NoteStoreLayout legacyLayout();
// The early layout: one ZTITLE for notes, folders and accounts, ZCREATIONDATE, ZACCOUNT, and
// bodies that point back to their note through ZNOTE.
NoteStoreLayout earlyLayout();
// macOS 12: ZCREATIONDATE3 / ZMODIFICATIONDATE1; notes on ZACCOUNT4, folders on ZACCOUNT5.
NoteStoreLayout montereyLayout();
// macOS 13 and later: notes on ZACCOUNT7, folders on ZACCOUNT8, ZACCOUNT4 and 5 present but NULL.
NoteStoreLayout currentLayout();
// Every generation above, for tests that run on each.
std::vector<NoteStoreLayout> allLayouts();

struct AccountSpec {
    std::string name;
    std::optional<std::string> identifier{};
};

struct FolderSpec {
    std::optional<std::string> name{};
    std::optional<int64_t> account{};
    std::optional<int64_t> folderType{};  // 1 = Recently Deleted
    bool deleted = false;
    std::optional<std::string> identifier{};
};

struct NoteSpec {
    std::optional<std::string> title{};
    std::optional<std::string> snippet{};
    std::optional<int64_t> folder{};
    std::optional<int64_t> account{};
    std::optional<double> created{};  // seconds since 2001-01-01T00:00:00Z
    std::optional<double> modified{};
    bool locked = false;
    bool deleted = false;
    std::optional<std::string> identifier{};
    // The note's text, stored gzip'd as the Notes app does...
    std::optional<std::string> text{};
    // ...or these exact bytes (a corrupt body, an uncompressed message); neither = no body row.
    std::optional<Bytes> rawBody{};
};

// Writes a NoteStore.sqlite in the Core Data layout of one generation: Z_METADATA,
// Z_PRIMARYKEY, ZICCLOUDSYNCINGOBJECT (accounts, folders and notes told apart by Z_ENT) and
// ZICNOTEDATA.
class NoteStoreBuilder {
  public:
    NoteStoreBuilder(const std::string& path, NoteStoreLayout layout);
    ~NoteStoreBuilder();
    NoteStoreBuilder(const NoteStoreBuilder&) = delete;
    NoteStoreBuilder& operator=(const NoteStoreBuilder&) = delete;

    int64_t addAccount(const AccountSpec& account);
    int64_t addFolder(const FolderSpec& folder);
    int64_t addNote(const NoteSpec& note);
    // Runs any SQL on the store being built (to break it on purpose).
    void exec(const std::string& sql);
    // Writes Z_MAX and closes the file. Called by the destructor when not called before.
    void finish();

    const NoteStoreLayout& layout() const { return layout_; }

  private:
    struct Row;
    int64_t insertObject(int64_t entity, const std::map<std::string, Row>& values);

    NoteStoreLayout layout_;
    sqlite3* db_ = nullptr;
    int64_t nextObjectPK_ = 1;
    int64_t nextNoteDataPK_ = 1;
    std::map<int64_t, int64_t> maxByEntity_;
};

// Creates the parent folders of `path` as needed.
void makeParentDirectories(const std::string& path);

}  // namespace olvex::fixtures
