/*
 * Works out which columns and entity numbers a Notes store has, and converts between row keys and
 * ids. inspect reads the UUID, the entity numbers and the column sets, then leaves the choice of
 * names to fromColumns, which needs no database. The chosen names go into the SQL text, and the
 * UUID goes into the ids that noteRef and folderRef build. In the other direction parseCoreDataPK
 * takes a key out of an id without looking at its UUID, and resolveFolderPK confirms that the key
 * is a folder's.
 */
#include "notes/note_store_schema.h"

#include <initializer_list>
#include <map>

#include "frame/arguments.h"
#include "frame/failure.h"
#include "time/moment.h"

namespace olvex::notes {
namespace {

// The order of the candidates is the preference, since the scan stops at the first hit.
std::optional<std::string> firstPresent(const std::set<std::string>& columns,
                                        std::initializer_list<const char*> candidates) {
    for (const char* name : candidates) {
        if (columns.count(name)) return std::string(name);
    }
    return std::nullopt;
}

// Keeps each match instead of the first, because a column can exist and still be NULL in a row.
// With ZACCOUNT5 present and ZACCOUNT4 as fallback, folders get ZACCOUNT5, ZACCOUNT4.
std::vector<std::string> presentInOrder(const std::set<std::string>& columns,
                                        std::initializer_list<const char*> newer,
                                        const std::optional<std::string>& fallback) {
    std::vector<std::string> found;
    for (const char* name : newer) {
        if (columns.count(name)) found.emplace_back(name);
    }
    if (fallback) found.push_back(*fallback);
    return found;
}

// No row, a NULL and an empty UUID all give "local", so an id never has a blank store part.
std::string readStoreUUID(const Database& db) {
    try {
        Statement stmt = prepareStmt(db, "SELECT Z_UUID FROM Z_METADATA LIMIT 1;");
        if (!stepStmt(db, stmt)) return "local";
        std::optional<std::string> uuid = colText(stmt, 0);
        return uuid && !uuid->empty() ? *uuid : "local";
    } catch (const Failure& failure) {
        // A locked store is busy, not one without metadata: its notes would get wrong ids.
        if (failure.code == "busy") throw;
        // A store without readable metadata still has usable notes; its ids say "local".
        return "local";
    }
}

}  // namespace

NoteStoreSchema NoteStoreSchema::fromColumns(const std::set<std::string>& objectColumns,
                                             const std::set<std::string>& noteDataColumns) {
    const auto& c = objectColumns;
    NoteStoreSchema s;
    s.createCol = firstPresent(c, {"ZCREATIONDATE3", "ZCREATIONDATE1", "ZCREATIONDATE"});
    s.modCol = firstPresent(c, {"ZMODIFICATIONDATE1", "ZMODIFICATIONDATE"});
    s.accountCol = firstPresent(c, {"ZACCOUNT4", "ZACCOUNT3", "ZACCOUNT2", "ZACCOUNT"});
    s.folderCol = firstPresent(c, {"ZFOLDER", "ZFOLDER1"});
    // Titles have a default name, so a store without these columns fails in SQLite with the
    // missing column's name.
    s.titleCol = firstPresent(c, {"ZTITLE1", "ZTITLE"}).value_or("ZTITLE1");
    // Notes, folders and accounts share one table, so a folder's title prefers a different column
    // from a note's.
    s.folderTitleCol = firstPresent(c, {"ZTITLE2", "ZTITLE1", "ZTITLE"}).value_or("ZTITLE2");
    s.accountNameCol = firstPresent(c, {"ZNAME", "ZTITLE2", "ZTITLE1", "ZTITLE"});
    s.hasSnippet = c.count("ZSNIPPET") > 0;
    s.hasLocked = c.count("ZISPASSWORDPROTECTED") > 0;
    s.hasDeleted = c.count("ZMARKEDFORDELETION") > 0;
    s.hasFolderType = c.count("ZFOLDERTYPE") > 0;
    s.hasNoteDataFk = c.count("ZNOTEDATA") > 0;
    s.hasZIdentifier = c.count("ZIDENTIFIER") > 0;
    s.hasNoteDataTable = noteDataColumns.count("ZDATA") > 0;
    // Both lists end with accountCol, so it has to be chosen before them.
    s.noteAccountCols = presentInOrder(c, {"ZACCOUNT7"}, s.accountCol);
    s.folderAccountCols = presentInOrder(c, {"ZACCOUNT8", "ZACCOUNT5"}, s.accountCol);
    return s;
}

NoteStoreSchema NoteStoreSchema::inspect(const Database& db) {
    const std::string uuid = readStoreUUID(db);

    std::map<std::string, int64_t> entities;
    {
        Statement stmt = prepareStmt(
            db,
            "SELECT Z_NAME, Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME IN ('ICNote', 'ICFolder', "
            "'ICAccount');");
        while (stepStmt(db, stmt)) {
            std::optional<std::string> name = colText(stmt, 0);
            std::optional<int64_t> ent = colInt64(stmt, 1);
            if (name && ent) entities[*name] = *ent;
        }
    }
    // Queries filter by these two numbers. A missing ICAccount is accepted.
    if (!entities.count("ICNote") || !entities.count("ICFolder")) {
        throw Failure{"failed", "Unsupported Apple Notes database schema."};
    }

    const std::set<std::string> objectColumns = tableColumns(db, "ZICCLOUDSYNCINGOBJECT");
    const std::set<std::string> noteDataColumns = tableColumns(db, "ZICNOTEDATA");
    NoteStoreSchema schema = fromColumns(objectColumns, noteDataColumns);
    // fromColumns leaves these three at their defaults; they come from the store's rows, not its
    // columns.
    schema.storeUUID = uuid;
    schema.noteEnt = entities["ICNote"];
    schema.folderEnt = entities["ICFolder"];
    return schema;
}

std::string NoteStoreSchema::noteRef(int64_t pk) const {
    return "x-coredata://" + storeUUID + "/ICNote/p" + std::to_string(pk);
}

std::string NoteStoreSchema::folderRef(int64_t pk) const {
    return "x-coredata://" + storeUUID + "/ICFolder/p" + std::to_string(pk);
}

// Tries the full id, then p42, then 42. A folder id asked for as ICNote has no matching marker and
// fits neither short form, so it is absent.
std::optional<int64_t> parseCoreDataPK(const std::string& ref, const std::string& entity) {
    const std::string marker = "/" + entity + "/p";
    if (size_t at = ref.find(marker); at != std::string::npos) {
        if (auto pk = parseWholeNumber(std::string_view(ref).substr(at + marker.size()))) return pk;
    }
    if (!ref.empty() && ref[0] == 'p') {
        if (auto pk = parseWholeNumber(std::string_view(ref).substr(1))) return pk;
    }
    return parseWholeNumber(ref);
}

// The entity check matters because notes and folders share one key space: a note's key finds no
// folder here. The text is then tried as an identifier before the lookup fails.
int64_t resolveFolderPK(const Database& db, const NoteStoreSchema& schema, const std::string& ref) {
    if (std::optional<int64_t> pk = parseCoreDataPK(ref, "ICFolder")) {
        Statement stmt = prepareStmt(
            db, "SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = ?1 AND Z_PK = ?2 LIMIT 1;");
        bindInt64(stmt, 1, schema.folderEnt);
        bindInt64(stmt, 2, *pk);
        if (stepStmt(db, stmt)) return *pk;
    }
    if (schema.hasZIdentifier) {
        Statement stmt = prepareStmt(db,
                                     "SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = ?1 AND "
                                     "ZIDENTIFIER = ?2 LIMIT 1;");
        bindInt64(stmt, 1, schema.folderEnt);
        bindText(stmt, 2, ref);
        if (stepStmt(db, stmt)) {
            if (std::optional<int64_t> pk = colInt64(stmt, 0)) return *pk;
        }
    }
    throw Failure{"not_found", kNoFolderMessage};
}

std::optional<std::string> coreDataStamp(std::optional<double> seconds) {
    if (!seconds || *seconds == 0) return std::nullopt;
    return stamp(*seconds);
}

}  // namespace olvex::notes
