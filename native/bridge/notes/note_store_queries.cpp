/*
 * Answers the folder, list and get requests from an Apple Notes SQLite store whose columns vary.
 * Each request opens the store, inspects its schema and builds SQL in which an optional column
 * that is absent becomes a constant, so result columns keep the positions by which the readers
 * below fetch them. Listing has two statements: the reference one carries bodies and is filtered
 * and cut in the program, the other leaves bodies out and is cut in SQL. Both must give the same
 * result, and the reference one takes over when a row shows that they disagree.
 */
#include "notes/note_store_queries.h"

#include <optional>
#include <vector>

#include "frame/failure.h"
#include "frame/record.h"
#include "frame/text.h"
#include "notes/note_body.h"

namespace olvex::notes {
namespace {

// Length of the snippet made from a body when a search matched there and the note has none of its
// own.
constexpr size_t kSnippetCharacters = 160;

// Pieces that do not apply arrive as empty strings and leave blank lines, which SQL ignores, so
// callers need not filter them.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string sql;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) sql += '\n';
        sql += lines[i];
    }
    return sql;
}

// "alias.A" or "COALESCE(alias.A, alias.B, ...)": the first non-NULL reference.
std::optional<std::string> firstNonNull(const std::string& alias,
                                        const std::vector<std::string>& columns) {
    // Absent, not empty, so that callers can drop the whole join.
    if (columns.empty()) return std::nullopt;
    // SQLite's COALESCE takes at least two arguments, so a single column has to stand alone.
    if (columns.size() == 1) return alias + "." + columns[0];
    std::string expr = "COALESCE(";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) expr += ", ";
        expr += alias + "." + columns[i];
    }
    return expr + ")";
}

// The pieces of the note queries that the schema allows.
struct NotePieces {
    // Expressions are never empty: they fall back to NULL or 0 to hold their place in the SELECT.
    // Joins and conditions are left empty when they do not apply. The aliases are n for the note,
    // f for its folder, a for the account and nd for the body row.
    std::string titleExpr, snippetExpr, folderPKExpr, folderTitleExpr, accountNameExpr;
    std::string createExpr, modExpr, lockedExpr, bodyExpr;
    std::string folderJoin, accountJoin, noteDataJoin, deletedCond, folderTypeCond;
};

// The account a note belongs to: its folder's reference when it has a folder that names one,
// else its own.
std::optional<std::string> noteAccountRef(const NoteStoreSchema& s) {
    std::optional<std::string> own = firstNonNull("n", s.noteAccountCols);
    // The alias f exists only when the folder join does, and that needs the folder column.
    std::optional<std::string> viaFolder =
        s.folderCol ? firstNonNull("f", s.folderAccountCols) : std::nullopt;
    // For a note without a folder the left join makes the f columns NULL, so its own reference is
    // used.
    if (own && viaFolder) return "COALESCE(" + *viaFolder + ", " + *own + ")";
    return viaFolder ? viaFolder : own;
}

NotePieces notePieces(const NoteStoreSchema& s) {
    NotePieces p;
    p.titleExpr = "n." + s.titleCol;
    p.snippetExpr = s.hasSnippet ? "n.ZSNIPPET" : "NULL";
    p.folderPKExpr = s.folderCol ? "f.Z_PK" : "NULL";
    p.folderTitleExpr = s.folderCol ? "f." + s.folderTitleCol : "NULL";
    const std::optional<std::string> accountRef = noteAccountRef(s);
    // Both the reference and the name column are needed; with either missing, the alias a is not
    // joined and the name is NULL.
    const bool joinAccount = accountRef && s.accountNameCol;
    p.accountNameExpr = joinAccount ? "a." + *s.accountNameCol : "NULL";
    p.createExpr = s.createCol ? "n." + *s.createCol : "NULL";
    p.modExpr = s.modCol ? "n." + *s.modCol : "NULL";
    // A NULL flag counts as not locked.
    p.lockedExpr = s.hasLocked ? "COALESCE(n.ZISPASSWORDPROTECTED, 0)" : "0";
    p.bodyExpr = s.hasNoteDataTable ? "nd.ZDATA" : "NULL";
    if (s.folderCol)
        p.folderJoin = "LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = n." + *s.folderCol;
    // May refer to f, so the statements must place this join after the folder join.
    if (joinAccount) p.accountJoin = "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = " + *accountRef;
    if (s.hasNoteDataTable) {
        // Either the note names its body row or the body row names its note. In the second form,
        // several body rows for one note give several result rows.
        p.noteDataJoin = s.hasNoteDataFk ? "LEFT JOIN ZICNOTEDATA nd ON nd.Z_PK = n.ZNOTEDATA"
                                         : "LEFT JOIN ZICNOTEDATA nd ON nd.ZNOTE = n.Z_PK";
    }
    if (s.hasDeleted) p.deletedCond = "AND COALESCE(n.ZMARKEDFORDELETION, 0) = 0";
    // COALESCE keeps notes without a folder: their type is NULL, and a bare NULL != 1 would not be
    // true, so they would drop out.
    if (s.folderCol && s.hasFolderType) p.folderTypeCond = "AND COALESCE(f.ZFOLDERTYPE, 0) != 1";
    return p;
}

struct Store {
    Database db;
    NoteStoreSchema schema;
};

Store openStore(platform::Privacy& privacy, const std::string& path, support::Clock& clock) {
    Store store{openReadOnlySQLite(privacy, path, "Apple Notes", clock), {}};
    // Filled in a second step because the inspection reads the opened database.
    store.schema = NoteStoreSchema::inspect(store.db);
    return store;
}

bool isSet(const std::optional<int64_t>& flag) {
    return flag && *flag != 0;
}

bool emptyText(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// The keys a note shares between the list and the get.
void putPlacement(Json& record, const NoteStoreSchema& schema, const Statement& stmt,
                  int folderKeyCol) {
    // Expects five adjacent columns from `folderKeyCol`: folder key, folder title, account,
    // created, modified. The list starts them at 3 and the get at 2, so the SELECTs and this
    // function must change together.
    put(record, "folder", colText(stmt, folderKeyCol + 1));
    if (std::optional<int64_t> folderKey = colInt64(stmt, folderKeyCol)) {
        record["folder_id"] = schema.folderRef(*folderKey);
    }
    put(record, "account", colText(stmt, folderKeyCol + 2));
    put(record, "created_at", coreDataStamp(colDouble(stmt, folderKeyCol + 3)));
    put(record, "modified_at", coreDataStamp(colDouble(stmt, folderKeyCol + 4)));
}

}  // namespace

std::string foldersSql(const NoteStoreSchema& s) {
    const std::optional<std::string> accountRef = firstNonNull("f", s.folderAccountCols);
    const bool joinAccount = accountRef && s.accountNameCol;
    const std::string accountJoinF =
        joinAccount ? "LEFT JOIN ZICCLOUDSYNCINGOBJECT a ON a.Z_PK = " + *accountRef : "";
    const std::string accountNameExprF = joinAccount ? "a." + *s.accountNameCol : "NULL";
    const std::string deletedCond = s.hasDeleted ? "AND COALESCE(n.ZMARKEDFORDELETION, 0) = 0" : "";
    // Without a folder column the count is 0 and ?1 is missing from the text. Binding it still
    // works, because SQLite numbers parameters up to the highest one used, here ?2.
    const std::string noteCountExpr =
        s.folderCol ? "(SELECT COUNT(*) FROM ZICCLOUDSYNCINGOBJECT n WHERE n.Z_ENT = ?1 AND n." +
                          *s.folderCol + " = f.Z_PK " + deletedCond + ")"
                    : "0";
    // Sorted by account, then by folder name, with NULL taken as an empty string, so folders
    // without an account come first.
    return joinLines({
        "SELECT f.Z_PK, f." + s.folderTitleCol + ", " + accountNameExprF + ", " + noteCountExpr,
        "FROM ZICCLOUDSYNCINGOBJECT f",
        accountJoinF,
        "WHERE f.Z_ENT = ?2",
        "  " + std::string(s.hasDeleted ? "AND COALESCE(f.ZMARKEDFORDELETION, 0) = 0" : ""),
        "  " + std::string(s.hasFolderType ? "AND COALESCE(f.ZFOLDERTYPE, 0) != 1" : ""),
        "ORDER BY COALESCE(" + accountNameExprF + ", '') ASC, COALESCE(f." + s.folderTitleCol +
            ", '') ASC;",
    });
}

namespace {

// The list statement with the given body column; a fast variant adds a condition after the
// reference ones and a cut after its ORDER BY.
std::string listStatement(const NoteStoreSchema& s, bool folderFilter, const std::string& body,
                          const std::string& noteDataJoin, const std::string& listedCond,
                          const std::string& cut) {
    const NotePieces p = notePieces(s);
    // ?2 is reserved for the folder even when no filter is wanted, so the limit can stay ?3 in
    // both forms of the fast statement.
    const std::string folderCond =
        folderFilter && s.folderCol ? "AND n." + *s.folderCol + " = ?2" : "";
    // The order is a contract with notesListSQLite, which reads the key at 0, title at 1, snippet
    // at 2, placement from 3, the locked flag at 8 and the body at 9.
    std::vector<std::string> lines = {
        "SELECT",
        "  n.Z_PK,",
        "  " + p.titleExpr + ",",
        "  " + p.snippetExpr + ",",
        "  " + p.folderPKExpr + ",",
        "  " + p.folderTitleExpr + ",",
        "  " + p.accountNameExpr + ",",
        "  " + p.createExpr + ",",
        "  " + p.modExpr + ",",
        "  " + p.lockedExpr + ",",
        "  " + body,
        "FROM ZICCLOUDSYNCINGOBJECT n",
        p.folderJoin,
        p.accountJoin,
        noteDataJoin,
        "WHERE n.Z_ENT = ?1",
        "  " + p.deletedCond,
        "  " + p.folderTypeCond,
        "  " + folderCond,
    };
    if (!listedCond.empty()) lines.push_back("  " + listedCond);
    // Newest first by modification date, else creation date, else 0. The primary key settles ties,
    // so both statements put different notes in the same order and a LIMIT cuts where the program
    // would.
    lines.push_back("ORDER BY COALESCE(" + p.modExpr + ", " + p.createExpr +
                    ", 0) DESC, n.Z_PK DESC" + cut + ";");
    return joinLines(lines);
}

}  // namespace

std::string listSql(const NoteStoreSchema& s, bool folderFilter) {
    const NotePieces p = notePieces(s);
    // No LIMIT here: the program still drops rows and searches bodies, so SQL cannot know how many
    // rows are needed.
    return listStatement(s, folderFilter, p.bodyExpr, p.noteDataJoin, "", "");
}

std::string listSqlWithoutBodies(const NoteStoreSchema& s, bool folderFilter) {
    const NotePieces p = notePieces(s);
    // A text counts as empty as colText reads it: NULL, or nothing before its first NUL.
    const std::string listedByText =
        "CAST(" + p.lockedExpr + " AS INTEGER) != 0 OR COALESCE(unicode(" + p.titleExpr +
        "), 0) != 0 OR COALESCE(unicode(" + p.snippetExpr + "), 0) != 0";
    // A body as colBlob takes one: a BLOB of at least one byte (typeof and length read no more
    // than the record header). Where the note names its body row, that row is looked up only
    // for notes without text; a back-reference stays a join, which may give a note twice.
    std::string hasBody = "0";
    // Without a body table `hasBody` stays 0, so an unlocked note with neither title nor snippet
    // is not listed.
    std::string noteDataJoin;
    if (s.hasNoteDataTable && s.hasNoteDataFk) {
        hasBody =
            "EXISTS (SELECT 1 FROM ZICNOTEDATA nd WHERE nd.Z_PK = n.ZNOTEDATA AND "
            "typeof(nd.ZDATA) = 'blob' AND length(nd.ZDATA) > 0)";
    } else if (s.hasNoteDataTable) {
        hasBody = "(typeof(nd.ZDATA) = 'blob' AND length(nd.ZDATA) > 0)";
        noteDataJoin = p.noteDataJoin;
    }
    // Column 9 turns from a body into a flag: NULL when the note is locked or has text, else 1 or
    // 0 for a usable body. The condition admits a row on text or body, so a row without text
    // should carry 1; notesListSQLite relies on that to notice a disagreement.
    return listStatement(
        s, folderFilter, "CASE WHEN " + listedByText + " THEN NULL ELSE " + hasBody + " END",
        noteDataJoin, "AND (" + listedByText + " OR " + hasBody + ")", " LIMIT ?3");
}

std::string getSql(const NoteStoreSchema& s, const std::string& idCond) {
    // There is no snippet column, so everything after the title sits one place to the left of the
    // list's: locked at 7, body at 8. The folder type condition is left out too, so a note that
    // the list hides for its folder can still be fetched by id. LIMIT 1 covers a body join that
    // yields the note twice.
    const NotePieces p = notePieces(s);
    return joinLines({
        "SELECT",
        "  n.Z_PK,",
        "  " + p.titleExpr + ",",
        "  " + p.folderPKExpr + ",",
        "  " + p.folderTitleExpr + ",",
        "  " + p.accountNameExpr + ",",
        "  " + p.createExpr + ",",
        "  " + p.modExpr + ",",
        "  " + p.lockedExpr + ",",
        "  " + p.bodyExpr,
        "FROM ZICCLOUDSYNCINGOBJECT n",
        p.folderJoin,
        p.accountJoin,
        p.noteDataJoin,
        "WHERE n.Z_ENT = ?1",
        "  AND " + idCond,
        "  " + p.deletedCond,
        "LIMIT 1;",
    });
}

Json notesFoldersSQLite(platform::Privacy& privacy, const std::string& path,
                        support::Clock& clock) {
    Store store = openStore(privacy, path, clock);
    Statement stmt = prepareStmt(store.db, foldersSql(store.schema));
    bindInt64(stmt, 1, store.schema.noteEnt);
    bindInt64(stmt, 2, store.schema.folderEnt);
    Json folders = Json::array();
    while (stepStmt(store.db, stmt)) {
        std::optional<int64_t> pk = colInt64(stmt, 0);
        std::optional<std::string> name = colText(stmt, 1);
        // A folder without a key or a name is left out, since it could be neither addressed nor
        // shown.
        if (!pk || emptyText(name)) continue;
        Json record = {{"id", store.schema.folderRef(*pk)},
                       {"name", *name},
                       {"note_count", colInt64(stmt, 3).value_or(0)}};
        put(record, "account", colText(stmt, 2));
        folders.push_back(std::move(record));
    }
    return folders;
}

Json notesListSQLite(platform::Privacy& privacy, const std::string& path, const Arguments& args,
                     StatementChoice choice, support::Clock& clock) {
    Store store = openStore(privacy, path, clock);
    const NoteStoreSchema& schema = store.schema;
    const int64_t limit = args.limit(30, 200);
    const std::optional<std::string> query = args.value("query");
    const std::optional<std::string> folder = args.value("folder");
    std::optional<int64_t> folderKey;
    if (folder && !folder->empty()) folderKey = resolveFolderPK(store.db, schema, *folder);
    const bool folderFilter = folderKey && schema.folderCol;
    // An empty query counts as no query, which also leaves the fast statement open to it.
    const bool searching = query && !query->empty();
    const FoldedQuery folded(searching ? *query : std::string());

    // The rows as the reference statement gives them, or, from the statement without bodies
    // (`withoutBodies`), nothing when it gave a row the list skips: SQL and colText then disagree
    // on an empty text, and its cut may have come too early.
    auto collect = [&](bool withoutBodies) -> std::optional<Json> {
        Statement stmt =
            prepareStmt(store.db, withoutBodies ? listSqlWithoutBodies(schema, folderFilter)
                                                : listSql(schema, folderFilter));
        bindInt64(stmt, 1, schema.noteEnt);
        if (folderFilter) bindInt64(stmt, 2, *folderKey);
        // One row beyond the limit tells whether more exist: with a limit of 30, a 31st row sets
        // `more` and is not returned.
        if (withoutBodies) bindInt64(stmt, 3, limit + 1);
        Json notes = Json::array();
        bool more = false;
        while (stepStmt(store.db, stmt)) {
            std::optional<int64_t> key = colInt64(stmt, 0);
            if (!key) continue;
            // Read first because it decides whether the snippet and the body are touched at all; a
            // locked note takes part with its title alone.
            const bool locked = isSet(colInt64(stmt, 8));
            std::optional<std::string> title = colText(stmt, 1);
            std::optional<std::string> snippet = locked ? std::nullopt : colText(stmt, 2);
            // The body is fetched only when a decision needs it: most rows are settled by their
            // title or snippet.
            std::optional<Bytes> body;
            bool bodyFetched = false;
            auto fetchBody = [&]() -> const std::optional<Bytes>& {
                // Reads the column at most once, even when it held nothing, and not at all for a
                // locked note.
                if (!bodyFetched && !locked) body = colBlob(stmt, 9);
                bodyFetched = true;
                return body;
            };
            if (!locked && emptyText(title) && emptyText(snippet)) {
                if (!withoutBodies) {
                    // The body just has to exist. One that cannot be decoded still keeps the note
                    // in the list, with an empty title.
                    if (!fetchBody()) continue;
                } else if (!isSet(colInt64(stmt, 9))) {
                    // SQL saw a text here that the program does not: its cut may be wrong.
                    return std::nullopt;
                }
            }

            if (searching) {
                // Cheapest test first: title, then snippet, and the body is inflated and decoded
                // only when both have failed.
                bool found = title && folded.foundIn(*title);
                if (!found && !locked) {
                    found = snippet && folded.foundIn(*snippet);
                    if (!found && fetchBody()) {
                        std::optional<std::string> text = decodeNoteBody(*body);
                        found = text && folded.foundIn(*text);
                        // A match in the body gets a snippet from the start of the text, not from
                        // around the match; an existing snippet is kept.
                        if (found && emptyText(snippet))
                            snippet = firstCharacters(*text, kSnippetCharacters);
                    }
                }
                if (!found) continue;
            }

            // Comes after all the filters, so `more` means that another note would really have
            // been listed.
            if (static_cast<int64_t>(notes.size()) >= limit) {
                more = true;
                break;
            }
            Json record = {
                {"id", schema.noteRef(*key)}, {"title", title.value_or("")}, {"locked", locked}};
            if (!locked) put(record, "snippet", snippet);
            putPlacement(record, schema, stmt, 3);
            notes.push_back(std::move(record));
        }
        return Json{{"notes", std::move(notes)}, {"more", more}, {"source", "sqlite"}};
    };
    // Without a query no body is decoded, so the sort need not carry them.
    if (!searching && choice == StatementChoice::fastest) {
        // An empty result means that a row was in doubt, so the whole list is read again from the
        // reference statement instead of being patched.
        if (std::optional<Json> result = collect(true)) return std::move(*result);
    }
    // Cannot be empty: the one return without a value requires `withoutBodies`.
    return *collect(false);
}

Json notesGetSQLite(platform::Privacy& privacy, const std::string& path, const std::string& id,
                    support::Clock& clock) {
    Store store = openStore(privacy, path, clock);
    const NoteStoreSchema& schema = store.schema;
    std::string idCond;
    // An id that yields a primary key is looked up by it. Any other id is compared whole with
    // ZIDENTIFIER, and a store without that column has no way to find it.
    std::optional<int64_t> pk = parseCoreDataPK(id, "ICNote");
    if (pk) {
        idCond = "n.Z_PK = ?2";
    } else if (schema.hasZIdentifier) {
        idCond = "n.ZIDENTIFIER = ?2";
    } else {
        throw Failure{"not_found", kNoNoteMessage};
    }
    Statement stmt = prepareStmt(store.db, getSql(schema, idCond));
    bindInt64(stmt, 1, schema.noteEnt);
    // Must match the branch that built `idCond`: the key is bound as an integer, the identifier as
    // text.
    if (pk) {
        bindInt64(stmt, 2, *pk);
    } else {
        bindText(stmt, 2, id);
    }
    if (!stepStmt(store.db, stmt)) throw Failure{"not_found", kNoNoteMessage};
    std::optional<int64_t> key = colInt64(stmt, 0);
    if (!key) throw Failure{"not_found", kNoNoteMessage};

    const bool locked = isSet(colInt64(stmt, 7));
    Json record = {{"id", schema.noteRef(*key)},
                   {"title", colText(stmt, 1).value_or("")},
                   {"locked", locked},
                   {"source", "sqlite"}};
    putPlacement(record, schema, stmt, 2);
    if (!locked) {
        // A missing or undecodable body is no failure: the note is returned without a "body" key.
        // The same shape comes back for a locked note, which the "locked" key tells apart.
        if (std::optional<Bytes> blob = colBlob(stmt, 8)) {
            if (std::optional<std::string> text = decodeNoteBody(*blob)) {
                auto [cut, truncated] = truncateUtf8(*text, kNoteBodyBudgetBytes);
                record["body"] = std::move(cut);
                // Set only when text was cut off, so a missing key means that the body is
                // complete.
                if (truncated) record["truncated"] = true;
            }
        }
    }
    return record;
}

}  // namespace olvex::notes
