#pragma once

#include <cstdint>
#include <string>

#include "frame/json.h"
#include "messages/contact_lookup.h"
#include "stores/sqlite_readonly.h"

namespace olvex {

// The columns a message reader selects, in the one order all readers share: the message's
// own, its reaction (when asked for), the sender's handle, the chat (when asked for), and the
// attachment count last. The numbers below are the columns' places in that order.
struct MessageColumns {
    bool reaction = false;
    bool chat = false;
    // The new-messages statement names the handle and the chat's row id and guid.
    bool named = false;
    // The emoji column's expression: "m.associated_message_emoji" or "NULL" (emojiColumn).
    std::string emoji = "NULL";

    static constexpr int rowId = 0, guid = 1, text = 2, attributedBody = 3, date = 4, fromMe = 5;
    static constexpr int reactionType = 6, reactionTarget = 7, reactionEmoji = 8;
    int handle() const { return reaction ? 9 : 6; }
    int chatRowId() const { return handle() + 1; }
    int chatGuid() const { return handle() + 2; }
    int chatIdentifier() const { return handle() + 3; }
    int chatDisplayName() const { return handle() + 4; }
    int chatStyle() const { return handle() + 5; }
    int attachmentsCount() const { return handle() + (chat ? 6 : 1); }

    // "SELECT" and the column lines, each on its own line, ending in a line feed.
    std::string selectSql() const;
};

// "m.associated_message_emoji" when the store's message table has that column, else "NULL".
std::string emojiColumn(const Database& db);

// What every reader gives of a message row: rowid, guid, sender, sender_name, is_from_me,
// text (already resolved), timestamp, attachments_count, and the reaction when selected.
Json messageRecord(const Statement& row, const MessageColumns& columns, int64_t rowId,
                   std::string text, const PassiveContactLookup& contacts);

}  // namespace olvex
