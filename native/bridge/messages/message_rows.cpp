#include "messages/message_rows.h"

#include <utility>
#include <vector>

#include "frame/record.h"
#include "messages/message_decoding.h"

namespace olvex {

std::string MessageColumns::selectSql() const {
    std::vector<std::string> lines = {"m.ROWID",          "m.guid", "m.text",
                                      "m.attributedBody", "m.date", "m.is_from_me"};
    if (reaction) {
        lines.insert(lines.end(),
                     {"m.associated_message_type", "m.associated_message_guid", emoji});
    }
    lines.push_back(named ? "h.id AS handle_id" : "h.id");
    if (chat) {
        lines.insert(lines.end(), {named ? "c.ROWID AS chat_rowid" : "c.ROWID",
                                   named ? "c.guid AS chat_guid" : "c.guid", "c.chat_identifier",
                                   "c.display_name", "c.style"});
    }
    lines.push_back(
        "(SELECT COUNT(*) FROM message_attachment_join maj WHERE maj.message_id = m.ROWID) AS "
        "attachments_count");
    std::string sql = "SELECT\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        sql += "  " + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    }
    return sql;
}

std::string emojiColumn(const Database& db) {
    return tableColumns(db, "message").count("associated_message_emoji")
               ? "m.associated_message_emoji"
               : "NULL";
}

Json messageRecord(const Statement& row, const MessageColumns& columns, int64_t rowId,
                   std::string text, const PassiveContactLookup& contacts) {
    const bool fromMe = colInt64(row, columns.fromMe).value_or(0) != 0;
    const auto handle = colText(row, columns.handle());
    Json record = {{"rowid", rowId},
                   {"guid", colText(row, columns.guid).value_or("")},
                   {"sender", fromMe ? std::string("me") : handle.value_or("")},
                   {"is_from_me", fromMe},
                   {"text", std::move(text)},
                   {"attachments_count", colInt64(row, columns.attachmentsCount()).value_or(0)}};
    if (!fromMe) put(record, "sender_name", contacts.name(handle));
    put(record, "timestamp", stampMessageDate(colInt64(row, columns.date)));
    if (columns.reaction) {
        const int64_t type = colInt64(row, columns.reactionType).value_or(0);
        if (auto reaction = reactionInfo(type, colText(row, columns.reactionTarget),
                                         colText(row, columns.reactionEmoji))) {
            record["reaction"] = std::move(*reaction);
        }
    }
    return record;
}

}  // namespace olvex
