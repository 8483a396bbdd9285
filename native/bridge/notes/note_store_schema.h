#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stores/sqlite_readonly.h"

namespace olvex::notes {

// Which of the known column names one Notes store has, read before every query: the Notes app
// has renumbered its Core Data columns from one release to the next.
struct NoteStoreSchema {
    std::string storeUUID = "local";
    int64_t noteEnt = 0;
    int64_t folderEnt = 0;
    std::optional<std::string> createCol;
    std::optional<std::string> modCol;
    std::optional<std::string> accountCol;
    std::optional<std::string> folderCol;
    std::string titleCol = "ZTITLE1";
    std::string folderTitleCol = "ZTITLE2";
    std::optional<std::string> accountNameCol;
    bool hasSnippet = false;
    bool hasLocked = false;
    bool hasDeleted = false;
    bool hasFolderType = false;
    bool hasNoteDataFk = false;
    bool hasZIdentifier = false;
    bool hasNoteDataTable = false;
    // Where a note and a folder point to their account, first non-NULL wins: stores of macOS 12
    // and later moved these off `accountCol` (notes to ZACCOUNT7, folders to ZACCOUNT8 or
    // ZACCOUNT5), leaving it NULL.
    std::vector<std::string> noteAccountCols;
    std::vector<std::string> folderAccountCols;

    // Reads Z_METADATA, Z_PRIMARYKEY and the column sets. Throws "failed" for a store without
    // the note and folder entities, and the SQLite failures of the reads after Z_METADATA.
    static NoteStoreSchema inspect(const Database& db);
    // The column choices alone, from the column sets of ZICCLOUDSYNCINGOBJECT and ZICNOTEDATA.
    static NoteStoreSchema fromColumns(const std::set<std::string>& objectColumns,
                                       const std::set<std::string>& noteDataColumns);

    std::string noteRef(int64_t pk) const;
    std::string folderRef(int64_t pk) const;
};

// The primary key named by a user-given id (x-coredata://S/ICNote/p42, p42 or 42), or absent.
std::optional<int64_t> parseCoreDataPK(const std::string& ref, const std::string& entity);

// The key of an existing folder named by a folder id or its ZIDENTIFIER; throws "not_found".
int64_t resolveFolderPK(const Database& db, const NoteStoreSchema& schema, const std::string& ref);

// A Core Data date (seconds since 2001-01-01T00:00:00Z) as records print it; absent for no
// date or exactly 0.
std::optional<std::string> coreDataStamp(std::optional<double> seconds);

inline constexpr const char* kNoFolderMessage =
    "No notes folder has this id. Check `olvex-apple notes folders` and use the id it returns.";
inline constexpr const char* kNoNoteMessage =
    "No note has this id. Search again with `olvex-apple notes list` and use the id it returns.";

}  // namespace olvex::notes
