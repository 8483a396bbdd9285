/*
 * Lets a caller poll for new messages by row id. With --head it returns only the current highest
 * row id as a starting point; with --rowid it returns the messages after that id, in row id order,
 * and a new head to pass next time. The head also moves past rows that give no record, so they are
 * not examined again. Both the number of records and the number of rows examined are limited, and
 * a poll cut short by either sets `more`.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "frame/record.h"
#include "messages/contact_lookup.h"
#include "messages/message_decoding.h"
#include "messages/message_rows.h"
#include "messages/messages_handlers.h"

namespace olvex {
namespace {

// Ascending row ids let the cursor only move forward and keep the rows of a message in several
// chats next to each other. There is no LIMIT, as the caller stops stepping by itself.
std::string newMessagesSql(const MessageColumns& columns, bool includeSelf) {
    return columns.selectSql() +
           "FROM message m\n"
           "LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
           "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
           "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n"
           "WHERE m.ROWID > ?1\n"
           "  " +
           (includeSelf ? "" : "AND m.is_from_me = 0") +
           "\n"
           "  AND m.item_type = 0\n"
           "ORDER BY m.ROWID ASC;";
}

}  // namespace

Json messagesSince(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes) {
    const bool head = args.flag("head");
    if (head && args.has("rowid")) throw usageFailure("Use either --head or --rowid, not both.");
    if (!head && !args.has("rowid")) throw usageFailure("Give either --head or --rowid N.");

    Database db = openMessagesStore(context);
    if (head) {
        // MAX over an empty table is null, which COALESCE turns into 0, so polling can start from
        // the beginning.
        Statement statement = prepareStmt(db, "SELECT COALESCE(MAX(ROWID), 0) FROM message;");
        if (!stepStmt(db, statement)) throw Failure{"failed", "SQLite query returned no head row."};
        return Json{{"head_rowid", colInt64(statement, 0).value_or(0)},
                    {"messages", Json::array()},
                    {"more", false}};
    }

    const auto start = parseWholeNumber(args.value("rowid").value_or(""));
    if (!start || *start < 0) throw usageFailure("--rowid must be a non-negative integer.");
    const int64_t limit = args.limit(50, 200);
    const bool includeSelf = args.flag("include-self");
    const auto contacts =
        PassiveContactLookup::loadIfAuthorized(modes, context.privacy, context.contactStore);
    const MessageColumns columns{
        .reaction = true, .chat = true, .named = true, .emoji = emojiColumn(db)};
    Statement rows = prepareStmt(db, newMessagesSql(columns, includeSelf));
    bindInt64(rows, 1, *start);

    // Bounds the work of one poll even when most new rows give no record.
    const int64_t scanCap = std::max<int64_t>(20 * limit, 1000);
    std::set<int64_t> returned;
    ChatNameCache chatNames(db, contacts);
    // Counts rows towards scanCap, which is 1000 for a limit of 50 and 4000 for a limit of 200.
    int64_t examined = 0;
    std::optional<int64_t> previous;
    int64_t cursor = *start;
    Json messages = Json::array();
    bool more = false;
    while (stepStmt(db, rows)) {
        const auto rowId = colInt64(rows, MessageColumns::rowId);
        // A message in two chats gives two rows, and the second is skipped once the first was
        // returned. If the first had no usable chat guid, the second still gets its chance.
        if (!rowId || returned.count(*rowId)) continue;
        // Stops before the row is counted, so the cursor stays at the previous message and the
        // next poll begins with this one. The scan cap applies only where the row id changes:
        // stopping between two rows of one message would move the cursor past it and lose its
        // remaining chats.
        if (static_cast<int64_t>(messages.size()) >= limit ||
            (previous && *rowId != *previous && examined >= scanCap)) {
            more = true;
            break;
        }
        ++examined;
        // A dated row always prints a timestamp; undated ones are skipped.
        const bool dated = appleMessageDateNs(colInt64(rows, MessageColumns::date)).has_value();
        const auto chatGuid = colText(rows, columns.chatGuid());
        // A record needs both a chat to refer to and a date; other rows only advance the cursor.
        if (chatGuid && !chatGuid->empty() && dated) {
            returned.insert(*rowId);
            const auto chatRowId = colInt64(rows, columns.chatRowId());
            const int64_t type = colInt64(rows, MessageColumns::reactionType).value_or(0);

            std::string chatName;
            if (chatRowId) {
                chatName = chatNames.name(*chatRowId, colText(rows, columns.chatDisplayName()),
                                          colText(rows, columns.chatIdentifier()));
            }

            std::string text = resolveMessageText(colText(rows, MessageColumns::text),
                                                  colBlob(rows, MessageColumns::attributedBody));
            Json record = messageRecord(rows, columns, *rowId, std::move(text), contacts);
            record["chat_ref"] = *chatGuid;
            record["is_group"] = isGroupReference(colInt64(rows, columns.chatStyle()), chatGuid);
            // Any nonzero type marks the row as a reaction; null was read as 0, an ordinary
            // message.
            record["is_reaction"] = type != 0;
            record["kind"] = type != 0 ? "reaction" : "message";
            if (!chatName.empty()) record["chat_name"] = chatName;
            messages.push_back(std::move(record));
        }
        // Reached for skipped rows too, so a long run of them cannot hold the next poll at the
        // same place.
        previous = *rowId;
        cursor = std::max(cursor, *rowId);
    }
    return Json{{"head_rowid", cursor}, {"messages", std::move(messages)}, {"more", more}};
}

}  // namespace olvex
