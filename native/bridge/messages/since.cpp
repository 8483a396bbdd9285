#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "frame/record.h"
#include "messages/contact_lookup.h"
#include "messages/message_decoding.h"
#include "messages/messages_handlers.h"

namespace olvex {
namespace {

std::string newMessagesSql(const std::string& emoji, bool includeSelf) {
    return std::string(
               "SELECT\n"
               "  m.ROWID,\n"
               "  m.guid,\n"
               "  m.text,\n"
               "  m.attributedBody,\n"
               "  m.date,\n"
               "  m.is_from_me,\n"
               "  m.associated_message_type,\n"
               "  m.associated_message_guid,\n"
               "  ") +
           emoji +
           ",\n"
           "  h.id AS handle_id,\n"
           "  c.ROWID AS chat_rowid,\n"
           "  c.guid AS chat_guid,\n"
           "  c.chat_identifier,\n"
           "  c.display_name,\n"
           "  c.style,\n"
           "  (SELECT COUNT(*) FROM message_attachment_join maj WHERE maj.message_id = m.ROWID) "
           "AS attachments_count\n"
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
    const std::string emoji = tableColumns(db, "message").count("associated_message_emoji")
                                  ? "m.associated_message_emoji"
                                  : "NULL";
    Statement rows = prepareStmt(db, newMessagesSql(emoji, includeSelf));
    bindInt64(rows, 1, *start);

    // Bounds the work of one poll even when most new rows give no record.
    const int64_t scanCap = std::max<int64_t>(20 * limit, 1000);
    std::set<int64_t> returned;
    ChatNameCache chatNames(db, contacts);
    int64_t examined = 0;
    std::optional<int64_t> previous;
    int64_t cursor = *start;
    Json messages = Json::array();
    bool more = false;
    while (stepStmt(db, rows)) {
        const auto rowId = colInt64(rows, 0);
        if (!rowId || returned.count(*rowId)) continue;
        if (static_cast<int64_t>(messages.size()) >= limit ||
            (previous && *rowId != *previous && examined >= scanCap)) {
            more = true;
            break;
        }
        ++examined;
        const auto timestamp = stampMessageDate(colInt64(rows, 4));
        const auto chatGuid = colText(rows, 11);
        if (chatGuid && !chatGuid->empty() && timestamp && !timestamp->empty()) {
            returned.insert(*rowId);
            const bool fromMe = colInt64(rows, 5).value_or(0) != 0;
            const auto handle = colText(rows, 9);
            const auto chatRowId = colInt64(rows, 10);
            const int64_t type = colInt64(rows, 6).value_or(0);

            std::string chatName;
            if (chatRowId) {
                chatName = chatNames.name(*chatRowId, colText(rows, 13), colText(rows, 12));
            }

            Json record = {{"rowid", *rowId},
                           {"guid", colText(rows, 1).value_or("")},
                           {"chat_ref", *chatGuid},
                           {"is_group", isGroupReference(colInt64(rows, 14), chatGuid)},
                           {"sender", fromMe ? std::string("me") : handle.value_or("")},
                           {"is_from_me", fromMe},
                           {"text", resolveMessageText(colText(rows, 2), colBlob(rows, 3))},
                           {"timestamp", *timestamp},
                           {"attachments_count", colInt64(rows, 15).value_or(0)},
                           {"is_reaction", type != 0},
                           {"kind", type != 0 ? "reaction" : "message"}};
            if (!chatName.empty()) record["chat_name"] = chatName;
            if (!fromMe) put(record, "sender_name", contacts.name(handle));
            if (auto reaction = reactionInfo(type, colText(rows, 7), colText(rows, 8))) {
                record["reaction"] = std::move(*reaction);
            }
            messages.push_back(std::move(record));
        }
        previous = *rowId;
        cursor = std::max(cursor, *rowId);
    }
    return Json{{"head_rowid", cursor}, {"messages", std::move(messages)}, {"more", more}};
}

}  // namespace olvex
