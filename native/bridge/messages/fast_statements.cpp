/*
 * Builds the SQL that reads chats, conversation pages and searches by walking date indexes, and
 * probes a store to tell whether that SQL may be used on it. The probes go from cheap to specific:
 * the shape of the index, then a seek for dates on the seconds scale, then the join dates of one
 * chat. The chat list carries that last check in its own rows, through the same condition text.
 * The builders only return text with numbered placeholders, so the caller binds the values in the
 * same order.
 */
#include "messages/fast_statements.h"

#include <vector>

#include "messages/messages_handlers.h"

namespace olvex {
namespace {

// The index exists on `table` with exactly these columns, in this order.
bool hasIndex(const Database& db, const char* table, const char* index, const char* columns) {
    // The inner ORDER BY hands the columns to group_concat in index order, so an index on the same
    // columns in another order does not match. The outer SELECT has no FROM and gives one row even
    // when the index is missing.
    Statement stmt = prepareStmt(
        db,
        "SELECT (SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?1),\n"
        "  (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(?1) ORDER BY "
        "seqno));");
    bindText(stmt, 1, index);
    return stepStmt(db, stmt) && colText(stmt, 0) == table && colText(stmt, 1) == columns;
}

// Steps once and looks only at whether a row came, not at its value, so the condition asked about
// must stand in the WHERE: a row holding 0 would still count as yes.
bool anyRow(const Database& db, const std::string& sql, std::optional<int64_t> value = {}) {
    Statement stmt = prepareStmt(db, sql);
    if (value) bindInt64(stmt, 1, *value);
    return stepStmt(db, stmt);
}

// With chat_id fixed, the entries of this index lie in (message_date, message_id) order, which is
// what the page and in-chat search statements sort by.
bool hasChatDateIndex(const Database& db) {
    return hasIndex(db, "chat_message_join", "chat_message_join_idx_message_date_id_chat_id",
                    "chat_id,message_date,message_id");
}

// True for a chat whose join dates do not look copied from its messages: its oldest join date
// is not a nanosecond date (NULL counts as 0), or its newest differs from its message's date.
// A chat without join rows gives NULL, which no WHERE takes.
std::string chatJoinDatesDisagree(const std::string& chat) {
    // `chat` is pasted in twice as SQL, either "?1" or "c.ROWID". SQLite sorts NULL first in
    // ascending order, so a single missing join date is picked as the oldest, becomes 0 and makes
    // the condition true. IS NOT gives 0 or 1 even when a date is NULL.
    return "(SELECT COALESCE(j.message_date, 0) FROM chat_message_join j WHERE j.chat_id = " +
           chat +
           " ORDER BY j.message_date ASC LIMIT 1) <= 1000000000000\n"
           "  OR (SELECT j.message_date IS NOT jm.date FROM chat_message_join j JOIN message jm "
           "ON jm.ROWID = j.message_id WHERE j.chat_id = " +
           chat + " ORDER BY j.message_date DESC LIMIT 1)";
}

std::string joinConditions(const std::vector<std::string>& conditions) {
    std::string joined;
    for (const auto& condition : conditions) {
        if (!joined.empty()) joined += " AND ";
        joined += condition;
    }
    return joined;
}

}  // namespace

// The index check must come first, since without that index the second query would scan the table.
// BETWEEN includes 10^12 itself, which appleMessageDateNs also reads as seconds.
bool storeFitsFastSearch(const Database& db) {
    return hasIndex(db, "message", "message_idx_date", "date") &&
           !anyRow(db, "SELECT 1 FROM message WHERE date BETWEEN 1 AND 1000000000000 LIMIT 1;");
}

bool chatFitsFastStatements(const Database& db, int64_t chatRowId) {
    return storeFitsFastSearch(db) && hasChatDateIndex(db) &&
           !anyRow(db, "SELECT 1 WHERE " + chatJoinDatesDisagree("?1") + ";", chatRowId);
}

bool storeFitsFastChatList(const Database& db) {
    return storeFitsFastSearch(db) && hasChatDateIndex(db);
}

// `last_date` follows the join dates and `last_msg_id` the highest message id, so the two may come
// from different messages. A chat with no ordinary message gets NULL for both and sorts as date 0.
// MAX(...) OVER () puts the verdict on each row, so the first row is enough to read it.
const std::string& fastChatListSql() {
    // Materialised, so that each chat's index seeks run once and not again for the ORDER BY; the
    // check of the join dates rides along, on pages the seeks have just read.
    static const std::string sql =
        "WITH listed AS MATERIALIZED (\n"
        "  SELECT\n"
        "    c.ROWID AS chat_rowid,\n"
        "    c.guid,\n"
        "    c.chat_identifier,\n"
        "    c.display_name,\n"
        "    c.service_name,\n"
        "    c.style,\n"
        "    (SELECT m.date FROM chat_message_join cmj JOIN message m ON m.ROWID = cmj.message_id\n"
        "      WHERE cmj.chat_id = c.ROWID AND m.item_type = 0 AND m.date IS NOT NULL\n"
        "      ORDER BY cmj.message_date DESC LIMIT 1) AS last_date,\n"
        "    (SELECT m.ROWID FROM chat_message_join cmj JOIN message m ON m.ROWID = "
        "cmj.message_id\n"
        "      WHERE cmj.chat_id = c.ROWID AND m.item_type = 0\n"
        "      ORDER BY cmj.message_id DESC LIMIT 1) AS last_msg_id,\n"
        "    COALESCE(" +
        chatJoinDatesDisagree("c.ROWID") +
        ", 0) AS disagrees\n"
        "  FROM chat c\n"
        ")\n"
        "SELECT chat_rowid, guid, chat_identifier, display_name, service_name, style, last_date,\n"
        "  last_msg_id, MAX(disagrees) OVER () AS any_disagrees\n"
        "FROM listed\n"
        "ORDER BY COALESCE(last_date, 0) DESC, chat_rowid DESC;";
    return sql;
}

// Compares the date first and the id only on a tie: before (500, 20) come (500, 19) and (499, 99),
// but not (500, 20) itself.
std::string fastPagePair(const std::string& p, const std::string& q) {
    return "(cmj.message_date, cmj.message_id) < (" + p + ", " + q + ")";
}

std::string fastPageBound(const std::string& n) {
    return "cmj.message_date < " + n;
}

std::string fastPageRowId(const std::string& n) {
    return "cmj.message_id < " + n;
}

// Placeholders are numbered only for the bounds that are set: a chat with just `toNs` uses ?1 and
// ?2, while `toNs` alone is ?1. The text has no LIMIT.
std::string fastSearchSql(const std::string& columns, const SearchWindow& window) {
    std::vector<std::string> conditions = {"m.item_type = 0",
                                           "COALESCE(m.associated_message_type, 0) = 0"};
    size_t number = 0;
    std::string sql = columns;
    if (window.chatRowId) {
        // The chat's join dates are its messages' dates, all on the nanosecond scale.
        sql +=
            "FROM chat_message_join cmj\n"
            "JOIN message m ON m.ROWID = cmj.message_id\n"
            "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
            "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n";
        conditions.push_back("cmj.chat_id = " + parameter(++number));
        if (window.fromNs) conditions.push_back("cmj.message_date >= " + parameter(++number));
        if (window.toNs) conditions.push_back("cmj.message_date < " + parameter(++number));
        return sql + "WHERE " + joinConditions(conditions) +
               "\nORDER BY cmj.message_date DESC, cmj.message_id DESC;";
    }
    // The LEFT JOIN keeps messages that belong to no chat, and a message joined to two chats gives
    // two rows.
    sql +=
        "FROM message m\n"
        "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
        "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
        "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n";
    // The exact complement of kNotNanosecondDated, so the two searches together neither drop nor
    // repeat a message.
    conditions.push_back("m.date > 1000000000000");
    if (window.fromNs) conditions.push_back("m.date >= " + parameter(++number));
    if (window.toNs) conditions.push_back("m.date < " + parameter(++number));
    return sql + "WHERE " + joinConditions(conditions) + "\nORDER BY m.date DESC, m.ROWID DESC;";
}

}  // namespace olvex
