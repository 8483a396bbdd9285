#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "notes/note_store_schema.h"
#include "platform/privacy.h"
#include "stores/statement_choice.h"
#include "support/clock.h"

namespace olvex::notes {

// The SQL of the three reads, assembled line by line from what the schema has.
std::string foldersSql(const NoteStoreSchema& schema);
std::string listSql(const NoteStoreSchema& schema, bool folderFilter);
// The list without a query, whose rows need no body: the rows the list would skip are left out
// in SQL, ?3 (the limit + 1) cuts the sort, and column 9 tells, for a note without title or
// snippet, whether it has a body (NULL for the others).
std::string listSqlWithoutBodies(const NoteStoreSchema& schema, bool folderFilter);
// idCond is "n.Z_PK = ?2" or "n.ZIDENTIFIER = ?2".
std::string getSql(const NoteStoreSchema& schema, const std::string& idCond);

// The database reads behind `notes folders`, `notes list` and `notes get`, on the store at
// `path` (platform::notesDbPath of the profile root for the command); a locked store is waited
// for on `clock`.
Json notesFoldersSQLite(platform::Privacy& privacy, const std::string& path,
                        support::Clock& clock = support::steadyClock());
Json notesListSQLite(platform::Privacy& privacy, const std::string& path, const Arguments& args,
                     StatementChoice choice = StatementChoice::fastest,
                     support::Clock& clock = support::steadyClock());
Json notesGetSQLite(platform::Privacy& privacy, const std::string& path, const std::string& id,
                    support::Clock& clock = support::steadyClock());

}  // namespace olvex::notes
