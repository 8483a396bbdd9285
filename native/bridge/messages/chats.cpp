#include <string>
#include <vector>

#include "frame/record.h"
#include "frame/text.h"
#include "messages/contact_lookup.h"
#include "messages/message_decoding.h"
#include "messages/messages_handlers.h"

namespace olvex {
namespace {

constexpr size_t kPreviewCharacters = 160;

const std::string& chatListSql() {
    static const std::string sql =
        "SELECT\n"
        "  c.ROWID,\n"
        "  c.guid,\n"
        "  c.chat_identifier,\n"
        "  c.display_name,\n"
        "  c.service_name,\n"
        "  c.style,\n"
        "  MAX(m.date) AS last_date,\n"
        "  MAX(m.ROWID) AS last_msg_id\n"
        "FROM chat c\n"
        "LEFT JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID\n"
        "LEFT JOIN message m ON m.ROWID = cmj.message_id AND m.item_type = 0\n"
        "GROUP BY c.ROWID\n"
        "ORDER BY COALESCE(last_date, 0) DESC, c.ROWID DESC;";
    return sql;
}

constexpr const char* kPreviewSql =
    "SELECT text, attributedBody FROM message WHERE ROWID = ?1 LIMIT 1;";

}  // namespace

Json messagesChats(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes, StatementChoice choice) {
    Database db = openMessagesStore(context);
    const int64_t limit = args.limit(30, 100);
    const std::optional<std::string> query = args.value("query");
    const auto contacts =
        PassiveContactLookup::loadIfAuthorized(modes, context.privacy, context.contactStore);

    const bool fast = choice == StatementChoice::fastest && storeFitsFastChatList(db);
    Statement chats = prepareStmt(db, fast ? fastChatListSql() : chatListSql());
    Statement preview = prepareStmt(db, kPreviewSql);
    const FoldedQuery matcher(query.value_or(""));

    Json list = Json::array();
    bool more = false;
    bool row = stepStmt(db, chats);
    // The fast list's first row tells whether every chat fitted it; if not, the reference runs.
    if (fast && row && colInt64(chats, 8).value_or(0) != 0) {
        chats = prepareStmt(db, chatListSql());
        row = stepStmt(db, chats);
    }
    for (; row; row = stepStmt(db, chats)) {
        const auto rowId = colInt64(chats, 0);
        const auto guid = colText(chats, 1);
        if (!rowId || !guid || guid->empty()) continue;
        const auto chatIdentifier = colText(chats, 2);
        const auto displayName = colText(chats, 3);
        const auto serviceName = colText(chats, 4);
        const auto style = colInt64(chats, 5);
        const auto lastDate = colInt64(chats, 6);
        const auto lastMessageId = colInt64(chats, 7);

        const std::vector<std::string> handles = chatParticipants(db, *rowId);
        std::vector<std::optional<std::string>> names;
        names.reserve(handles.size());
        for (const auto& handle : handles) names.push_back(contacts.name(handle));

        const std::string name =
            resolveChatDisplayName(displayName, chatIdentifier, handles, contacts);
        const bool isGroup = isGroupReference(style, guid) || handles.size() > 1;

        if (!matcher.empty()) {
            bool found = matcher.foundIn(name) || matcher.foundIn(*guid) ||
                         (displayName && matcher.foundIn(*displayName)) ||
                         (chatIdentifier && matcher.foundIn(*chatIdentifier));
            for (size_t i = 0; !found && i < handles.size(); ++i) {
                found = matcher.foundIn(handles[i]) || (names[i] && matcher.foundIn(*names[i]));
            }
            if (!found) continue;
        }
        if (static_cast<int64_t>(list.size()) >= limit) {
            more = true;
            break;
        }

        std::optional<std::string> previewText;
        if (lastMessageId) {
            preview.reset();
            bindInt64(preview, 1, *lastMessageId);
            if (stepStmt(db, preview)) {
                const std::string text =
                    resolveMessageText(colText(preview, 0), colBlob(preview, 1));
                if (!text.empty()) previewText = firstCharacters(text, kPreviewCharacters);
            }
        }

        Json participants = Json::array();
        for (size_t i = 0; i < handles.size(); ++i) {
            Json participant = {{"handle", handles[i]}};
            put(participant, "name", names[i]);
            participants.push_back(std::move(participant));
        }
        Json record = {{"chat_ref", *guid},
                       {"name", name},
                       {"is_group", isGroup},
                       {"participants", std::move(participants)}};
        put(record, "service", serviceName);
        put(record, "last_message_at", stampMessageDate(lastDate));
        put(record, "last_message_preview", previewText);
        list.push_back(std::move(record));
    }
    return Json{{"chats", std::move(list)}, {"more", more}};
}

Json messagesChats(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes) {
    return messagesChats(context, args, modes, StatementChoice::fastest);
}

}  // namespace olvex
