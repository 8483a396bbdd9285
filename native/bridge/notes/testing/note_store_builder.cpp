#include "notes/testing/note_store_builder.h"

#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <variant>

namespace olvex::fixtures {
namespace {

void appendVarint(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void appendKey(Bytes& out, uint64_t field, uint64_t wireType) {
    appendVarint(out, field << 3 | wireType);
}

void appendVarintField(Bytes& out, uint64_t field, uint64_t value) {
    appendKey(out, field, 0);
    appendVarint(out, value);
}

void appendBytesField(Bytes& out, uint64_t field, const Bytes& payload) {
    appendKey(out, field, 2);
    appendVarint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void appendFixed(Bytes& out, uint64_t field, uint64_t wireType, uint64_t value, int size) {
    appendKey(out, field, wireType);
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendLittleEndian32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void check(int rc, sqlite3* db, const std::string& what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "sqlite error"));
    }
}

}  // namespace

Bytes noteBodyMessage(const std::string& text) {
    // One attribute run per paragraph, as the Notes app writes them: a length and a style.
    Bytes note;
    appendBytesField(note, 2, Bytes(text.begin(), text.end()));
    Bytes run;
    appendVarintField(run, 1, text.size());
    Bytes style;
    appendVarintField(style, 1, 0);
    appendFixed(style, 4, 5, 0x3F800000, 4);  // a float
    appendBytesField(run, 2, style);
    appendBytesField(note, 5, run);

    Bytes document;
    appendVarintField(document, 1, 0);
    appendVarintField(document, 2, 0);
    appendBytesField(document, 3, note);

    Bytes outer;
    appendVarintField(outer, 1, 0);
    appendFixed(outer, 6, 1, 0x0123456789ABCDEFULL, 8);
    appendFixed(outer, 7, 5, 0xDEADBEEF, 4);
    appendBytesField(outer, 9, Bytes{0x08, 0x01});
    appendBytesField(outer, 2, document);
    return outer;
}

Bytes rawDeflate(const Bytes& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

Bytes gzipMember(const Bytes& data, const GzipHeader& header) {
    Bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    uint8_t flags = 0;
    if (header.extra) {
        flags |= 0x04;
        out.push_back(static_cast<uint8_t>(header.extra->size()));
        out.push_back(static_cast<uint8_t>(header.extra->size() >> 8));
        out.insert(out.end(), header.extra->begin(), header.extra->end());
    }
    if (header.name) {
        flags |= 0x08;
        out.insert(out.end(), header.name->begin(), header.name->end());
        out.push_back(0);
    }
    if (header.comment) {
        flags |= 0x10;
        out.insert(out.end(), header.comment->begin(), header.comment->end());
        out.push_back(0);
    }
    if (header.headerCrc) {
        flags |= 0x02;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    out[3] = flags;
    const Bytes deflated = rawDeflate(data);
    out.insert(out.end(), deflated.begin(), deflated.end());
    appendLittleEndian32(
        out, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    appendLittleEndian32(out, static_cast<uint32_t>(data.size()));
    return out;
}

Bytes storedNoteBody(const std::string& text) {
    return gzipMember(noteBodyMessage(text));
}

NoteStoreLayout legacyLayout() {
    NoteStoreLayout l;
    l.label = "legacy";
    return l;
}

NoteStoreLayout earlyLayout() {
    NoteStoreLayout l;
    l.label = "early";
    l.noteTitleCol = l.folderTitleCol = l.accountNameCol = "ZTITLE";
    l.createCol = "ZCREATIONDATE";
    l.modCol = "ZMODIFICATIONDATE";
    l.noteAccountCol = l.folderAccountCol = "ZACCOUNT";
    l.bodyLink = BodyLink::noteBackReference;
    l.identifier = false;
    l.storeUUID = "0A9E5F4C-1111-4B2D-8C3E-EARLYSTORE01";
    l.entities = {{"ICAccount", 1}, {"ICFolder", 3}, {"ICNote", 6}, {"ICNoteData", 7}};
    return l;
}

NoteStoreLayout montereyLayout() {
    NoteStoreLayout l;
    l.label = "monterey";
    l.createCol = "ZCREATIONDATE3";
    l.modCol = "ZMODIFICATIONDATE1";
    l.noteAccountCol = "ZACCOUNT4";
    l.folderAccountCol = "ZACCOUNT5";
    l.unusedColumns = {"ZACCOUNT2", "ZACCOUNT3", "ZCREATIONDATE1", "ZFOLDER1"};
    l.storeUUID = "7B1E2D3C-2222-4C5D-9E6F-MONTEREY0012";
    l.entities = {{"ICAccount", 11}, {"ICAttachment", 5}, {"ICFolder", 12}, {"ICNote", 10}};
    return l;
}

NoteStoreLayout currentLayout() {
    NoteStoreLayout l;
    l.label = "current";
    l.createCol = "ZCREATIONDATE3";
    l.modCol = "ZMODIFICATIONDATE1";
    l.noteAccountCol = "ZACCOUNT7";
    l.folderAccountCol = "ZACCOUNT8";
    l.unusedColumns = {"ZACCOUNT2", "ZACCOUNT3",      "ZACCOUNT4", "ZACCOUNT5",
                       "ZACCOUNT6", "ZCREATIONDATE1", "ZFOLDER1"};
    l.storeUUID = "C0FFEE00-3333-4D5E-8F90-CURRENT00013";
    l.entities = {{"ICAccount", 14}, {"ICAttachment", 5}, {"ICFolder", 15}, {"ICNote", 12}};
    return l;
}

std::vector<NoteStoreLayout> allLayouts() {
    return {legacyLayout(), earlyLayout(), montereyLayout(), currentLayout()};
}

struct NoteStoreBuilder::Row {
    std::variant<std::monostate, int64_t, double, std::string, Bytes> value;
};

void makeParentDirectories(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
}

NoteStoreBuilder::NoteStoreBuilder(const std::string& path, NoteStoreLayout layout)
    : layout_(std::move(layout)) {
    makeParentDirectories(path);
    std::filesystem::remove(path);
    check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          db_, "open " + path);

    const NoteStoreLayout& l = layout_;
    // Column name -> type; a column named twice (ZTITLE for everything) is made once.
    std::map<std::string, std::string> columns = {{"Z_ENT", "INTEGER"}, {"Z_OPT", "INTEGER"}};
    auto add = [&](const std::string& name, const char* type) {
        if (!name.empty()) columns.emplace(name, type);
    };
    add(l.noteTitleCol, "VARCHAR");
    add(l.folderTitleCol, "VARCHAR");
    add(l.accountNameCol, "VARCHAR");
    add(l.createCol, "TIMESTAMP");
    add(l.modCol, "TIMESTAMP");
    add(l.noteAccountCol, "INTEGER");
    add(l.folderAccountCol, "INTEGER");
    add(l.folderCol, "INTEGER");
    for (const auto& name : l.unusedColumns)
        add(name, name.find("DATE") != std::string::npos ? "TIMESTAMP" : "INTEGER");
    if (l.snippet) add("ZSNIPPET", "VARCHAR");
    if (l.locked) add("ZISPASSWORDPROTECTED", "INTEGER");
    if (l.deleted) add("ZMARKEDFORDELETION", "INTEGER");
    if (l.folderType) add("ZFOLDERTYPE", "INTEGER");
    if (l.identifier) add("ZIDENTIFIER", "VARCHAR");
    if (l.bodyLink == BodyLink::noteDataColumn) add("ZNOTEDATA", "INTEGER");

    std::string create = "CREATE TABLE ZICCLOUDSYNCINGOBJECT ( Z_PK INTEGER PRIMARY KEY";
    for (const auto& [name, type] : columns) create += ", " + name + " " + type;
    create += " );";
    exec(create);
    exec(
        "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, "
        "Z_MAX INTEGER);");
    exec(
        "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST "
        "BLOB);");
    if (l.noteDataTable) {
        exec(
            "CREATE TABLE ZICNOTEDATA ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
            "ZNOTE INTEGER, ZDATA BLOB );");
    }
    if (l.folderCol.size())
        exec("CREATE INDEX ZICCLOUDSYNCINGOBJECT_ZFOLDER_INDEX ON ZICCLOUDSYNCINGOBJECT (" +
             l.folderCol + ");");
    if (l.storeUUID) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db_, "INSERT INTO Z_METADATA VALUES (1, ?1, NULL);", -1, &stmt,
                                 nullptr),
              db_, "metadata");
        sqlite3_bind_text(stmt, 1, l.storeUUID->c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(stmt), db_, "metadata");
        sqlite3_finalize(stmt);
    }
    exec("BEGIN;");
}

NoteStoreBuilder::~NoteStoreBuilder() {
    try {
        finish();
    } catch (...) {
    }
}

void NoteStoreBuilder::exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + message);
    }
}

int64_t NoteStoreBuilder::insertObject(int64_t entity, const std::map<std::string, Row>& values) {
    const int64_t pk = nextObjectPK_++;
    std::string names = "Z_PK, Z_ENT, Z_OPT";
    std::string params = "?1, ?2, 1";
    int index = 3;
    for (const auto& entry : values) {
        names += ", " + entry.first;
        params += ", ?" + std::to_string(index++);
    }
    sqlite3_stmt* stmt = nullptr;
    check(
        sqlite3_prepare_v2(
            db_,
            ("INSERT INTO ZICCLOUDSYNCINGOBJECT (" + names + ") VALUES (" + params + ");").c_str(),
            -1, &stmt, nullptr),
        db_, "insert");
    sqlite3_bind_int64(stmt, 1, pk);
    sqlite3_bind_int64(stmt, 2, entity);
    index = 3;
    for (const auto& entry : values) {
        const auto& v = entry.second.value;
        if (auto* i = std::get_if<int64_t>(&v))
            sqlite3_bind_int64(stmt, index, *i);
        else if (auto* d = std::get_if<double>(&v))
            sqlite3_bind_double(stmt, index, *d);
        else if (auto* t = std::get_if<std::string>(&v))
            sqlite3_bind_text(stmt, index, t->c_str(), -1, SQLITE_TRANSIENT);
        else if (auto* b = std::get_if<Bytes>(&v))
            sqlite3_bind_blob(stmt, index, b->data(), static_cast<int>(b->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, index);
        ++index;
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    check(rc, db_, "insert");
    maxByEntity_[entity] = pk;
    return pk;
}

int64_t NoteStoreBuilder::addAccount(const AccountSpec& account) {
    std::map<std::string, Row> values;
    values[layout_.accountNameCol] = {account.name};
    if (layout_.identifier && account.identifier) values["ZIDENTIFIER"] = {*account.identifier};
    return insertObject(layout_.entities.at("ICAccount"), values);
}

int64_t NoteStoreBuilder::addFolder(const FolderSpec& folder) {
    std::map<std::string, Row> values;
    if (folder.name) values[layout_.folderTitleCol] = {*folder.name};
    if (folder.account) values[layout_.folderAccountCol] = {*folder.account};
    if (layout_.folderType && folder.folderType) values["ZFOLDERTYPE"] = {*folder.folderType};
    if (layout_.deleted) values["ZMARKEDFORDELETION"] = {int64_t{folder.deleted ? 1 : 0}};
    if (layout_.identifier && folder.identifier) values["ZIDENTIFIER"] = {*folder.identifier};
    return insertObject(layout_.entities.at("ICFolder"), values);
}

int64_t NoteStoreBuilder::addNote(const NoteSpec& note) {
    std::map<std::string, Row> values;
    if (note.title) values[layout_.noteTitleCol] = {*note.title};
    if (layout_.snippet && note.snippet) values["ZSNIPPET"] = {*note.snippet};
    if (note.folder && !layout_.folderCol.empty()) values[layout_.folderCol] = {*note.folder};
    if (note.account) values[layout_.noteAccountCol] = {*note.account};
    if (note.created && !layout_.createCol.empty()) values[layout_.createCol] = {*note.created};
    if (note.modified && !layout_.modCol.empty()) values[layout_.modCol] = {*note.modified};
    if (layout_.locked) values["ZISPASSWORDPROTECTED"] = {int64_t{note.locked ? 1 : 0}};
    if (layout_.deleted) values["ZMARKEDFORDELETION"] = {int64_t{note.deleted ? 1 : 0}};
    if (layout_.identifier && note.identifier) values["ZIDENTIFIER"] = {*note.identifier};

    const Bytes body = note.rawBody ? *note.rawBody
                       : note.text  ? storedNoteBody(*note.text)
                                    : Bytes{};
    const bool hasBody = (note.rawBody || note.text) && layout_.noteDataTable;
    const int64_t dataPK = hasBody ? nextNoteDataPK_++ : 0;
    if (hasBody && layout_.bodyLink == BodyLink::noteDataColumn) values["ZNOTEDATA"] = {dataPK};
    const int64_t pk = insertObject(layout_.entities.at("ICNote"), values);
    if (hasBody) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db_,
                                 "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) "
                                 "VALUES (?1, ?2, 1, ?3, ?4);",
                                 -1, &stmt, nullptr),
              db_, "note data");
        sqlite3_bind_int64(stmt, 1, dataPK);
        auto ent = layout_.entities.find("ICNoteData");
        sqlite3_bind_int64(stmt, 2, ent == layout_.entities.end() ? 9 : ent->second);
        sqlite3_bind_int64(stmt, 3, pk);
        sqlite3_bind_blob(stmt, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        check(rc, db_, "note data");
    }
    return pk;
}

void NoteStoreBuilder::finish() {
    if (!db_) return;
    for (const auto& [name, ent] : layout_.entities) {
        const auto max = maxByEntity_.find(ent);
        exec("INSERT INTO Z_PRIMARYKEY VALUES (" + std::to_string(ent) + ", '" + name + "', 0, " +
             std::to_string(max == maxByEntity_.end() ? 0 : max->second) + ");");
    }
    exec("COMMIT;");
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

}  // namespace olvex::fixtures
