/*
 * Returns one page of a single chat's messages, oldest first, with a cursor for the page before
 * it. The chat guid is resolved to a row id, the paging options become SQL conditions with
 * numbered placeholders, and one statement then fetches the newest matching rows. Each row is
 * turned into a record, and a second statement, prepared on first need, adds its attachments. The
 * condition texts and their values grow side by side, so the order in which they are added decides
 * which placeholder each value is bound to.
 */
#include <string>
#include <vector>

#include "frame/record.h"
#include "messages/contact_lookup.h"
#include "messages/message_decoding.h"
#include "messages/message_rows.h"
#include "messages/messages_handlers.h"
#include "time/moment.h"

namespace olvex {
namespace {

constexpr int64_t kOneSecondNs = 1'000'000'000;

// The page statement, ordered by `order` (the reference's, or the fast one, which the chat's
// join index serves).
std::string pageSql(const MessageColumns& columns, const std::string& extra,
                    const std::string& order = std::string(MESSAGE_DATE_NS_EXPR) +
                                               " DESC, m.ROWID DESC") {
    // `extra` is either empty or starts with "AND", because it is pasted straight after the fixed
    // conditions. ?1 is the chat and ?2 the row limit, which leaves ?3 onwards for the paging
    // values.
    return columns.selectSql() +
           "FROM chat_message_join cmj\n"
           "JOIN message m ON m.ROWID = cmj.message_id\n"
           "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
           "WHERE cmj.chat_id = ?1\n"
           "  AND m.item_type = 0\n"
           "  " +
           extra + "\nORDER BY " + order + "\nLIMIT ?2;";
}

// The last component of a path; a trailing "/" is ignored.
std::string lastPathComponent(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    // "a/b.jpg" gives "b.jpg", a path without a slash is returned whole, and one made only of
    // slashes gives an empty string.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The statement is prepared on the first call and kept for later ones, so a page without
// attachments never prepares it and a page with many prepares it once.
Json MessageAttachments::of(int64_t messageRowId) {
    if (!statement_.get()) {
        statement_ = prepareStmt(db_,
                                 "SELECT a.transfer_name, a.filename, a.mime_type, a.total_bytes\n"
                                 "FROM message_attachment_join maj\n"
                                 "JOIN attachment a ON a.ROWID = maj.attachment_id\n"
                                 "WHERE maj.message_id = ?1;");
    } else {
        // A statement that has been stepped must be reset before SQLite accepts a new binding for
        // it.
        statement_.reset();
    }
    bindInt64(statement_, 1, messageRowId);
    Json attachments = Json::array();
    while (stepStmt(db_, statement_)) {
        Json record = Json::object();
        std::optional<std::string> name = colText(statement_, 0);
        // A missing or empty transfer name falls back to the last component of the stored path.
        // With no path either, `name` stays as it was read.
        if (!name || name->empty()) {
            if (auto path = colText(statement_, 1)) name = lastPathComponent(*path);
        }
        put(record, "filename", name);
        put(record, "mime_type", colText(statement_, 2));
        // A null, zero or negative size leaves the field out instead of reporting a size of 0.
        if (auto bytes = colInt64(statement_, 3); bytes && *bytes > 0)
            record["total_bytes"] = *bytes;
        attachments.push_back(std::move(record));
    }
    return attachments;
}

Json messagesRead(PlatformContext& context, const Arguments& args,
                  const std::optional<AppModes>& modes, StatementChoice choice) {
    const std::string chatRef = args.subject("chat id");
    const int64_t limit = args.limit(50, 200);
    std::optional<int64_t> beforeNs;
    if (auto text = args.value("before"))
        beforeNs = parseMoment(*text, "before").referenceNanoseconds;
    std::optional<int64_t> beforeRowId;
    if (auto text = args.value("before-rowid")) {
        // The row id is checked before the database is opened, so a bad option fails as a usage
        // error without touching the store.
        beforeRowId = parseWholeNumber(*text);
        if (!beforeRowId || *beforeRowId <= 0) {
            throw usageFailure("--before-rowid must be a positive integer.");
        }
    }

    Database db = openMessagesStore(context);
    const auto contacts =
        PassiveContactLookup::loadIfAuthorized(modes, context.privacy, context.contactStore);
    const MessageColumns columns{.reaction = true, .emoji = emojiColumn(db)};

    Statement chat = prepareStmt(
        db,
        "SELECT ROWID, chat_identifier, display_name, style FROM chat WHERE guid = ?1 LIMIT 1;");
    bindText(chat, 1, chatRef);
    std::optional<int64_t> chatRowId;
    if (stepStmt(db, chat)) chatRowId = colInt64(chat, 0);
    // A guid that matches no chat ends here, since everything below needs the row id.
    if (!chatRowId) throw Failure{"not_found", UNKNOWN_CHAT_MESSAGE};
    const std::vector<std::string> handles = chatParticipants(db, *chatRowId);
    const std::string name =
        resolveChatDisplayName(colText(chat, 2), colText(chat, 1), handles, contacts);
    // A chat counts as a group by its style, by its guid, or simply by having more than one
    // participant.
    const bool isGroup = isGroupReference(colInt64(chat, 3), chatRef) || handles.size() > 1;

    // Paging values are numbered from ?3 in the order they join the list. The fast page states
    // the same conditions over the join index's columns.
    const bool fast = choice == StatementChoice::fastest && chatFitsFastStatements(db, *chatRowId);
    const std::string expr = MESSAGE_DATE_NS_EXPR;
    std::vector<std::string> conditions;
    std::vector<int64_t> values;
    // Stores a value and returns its placeholder. The push comes first, so the first value gives
    // size 1 and "?3", the second "?4"; the binding loop below relies on the same offset.
    auto number = [&values](int64_t value) {
        values.push_back(value);
        return parameter(values.size() + 2);
    };
    // Keeps rows strictly older than the pair: an earlier date, or the same date with a smaller
    // row id. The row id breaks ties, so messages sharing a date are neither repeated nor lost
    // between pages.
    auto addPair = [&](int64_t dateNs, int64_t rowId) {
        // The two calls are separate statements because their order fixes the numbering. The
        // date's placeholder appears twice in the text below but takes one bound value.
        const std::string p = number(dateNs);
        const std::string q = number(rowId);
        conditions.push_back(fast ? fastPagePair(p, q)
                                  : "(" + expr + " < " + p + " OR (" + expr + " = " + p +
                                        " AND m.ROWID < " + q + "))");
    };
    auto addBound = [&](int64_t dateNs) {
        const std::string n = number(dateNs);
        conditions.push_back(fast ? fastPageBound(n) : expr + " < " + n);
    };
    if (beforeRowId) {
        // The anchor's stored date is looked up so that paging continues from its exact position
        // in the date order, not from its row id alone.
        Statement anchor =
            prepareStmt(db, "SELECT m.date FROM message m WHERE m.ROWID = ?1 LIMIT 1;");
        bindInt64(anchor, 1, *beforeRowId);
        if (stepStmt(db, anchor)) {
            // An anchor without a usable date is placed at 0.
            const int64_t anchorNs = appleMessageDateNs(colInt64(anchor, 0)).value_or(0);
            addPair(anchorNs, *beforeRowId);
            // A --before within a second of the anchor is taken as the anchor's own (printed, so
            // rounded) time; only one farther away cuts further.
            if (beforeNs) {
                // A subtraction that overflows means the two times are very far apart, so it
                // counts as far. A gap of 0.4 s adds no bound, while one of exactly 1 s does.
                int64_t gap;
                const bool far = __builtin_sub_overflow(*beforeNs, anchorNs, &gap) ||
                                 gap >= kOneSecondNs || gap <= -kOneSecondNs;
                if (far) addBound(*beforeNs);
            }
        } else if (beforeNs) {
            // The anchor row no longer exists, so the given time stands in for its date and the
            // row id still breaks ties.
            addPair(*beforeNs, *beforeRowId);
        } else {
            // With neither an anchor row nor a time, only the row id order is left to page by.
            const std::string n = number(*beforeRowId);
            conditions.push_back(fast ? fastPageRowId(n) : "m.ROWID < " + n);
        }
    } else if (beforeNs) {
        addBound(*beforeNs);
    }
    std::string extra;
    // The first condition brings its own "AND" because it follows the fixed ones in pageSql; no
    // conditions leave `extra` empty.
    for (const auto& condition : conditions) {
        extra += extra.empty() ? "AND " : " AND ";
        extra += condition;
    }

    Statement page =
        prepareStmt(db, fast ? pageSql(columns, extra, kFastPageOrder) : pageSql(columns, extra));
    bindInt64(page, 1, *chatRowId);
    // One row beyond the limit is requested, only to learn whether older messages exist.
    bindInt64(page, 2, limit + 1);
    // values[0] belongs to ?3, matching the numbers handed out by `number`.
    for (size_t i = 0; i < values.size(); ++i) bindInt64(page, static_cast<int>(i + 3), values[i]);

    MessageAttachments attachments(db);
    std::vector<Json> newestFirst;
    while (stepStmt(db, page)) {
        const auto rowId = colInt64(page, MessageColumns::rowId);
        if (!rowId) continue;
        std::string text = resolveMessageText(colText(page, MessageColumns::text),
                                              colBlob(page, MessageColumns::attributedBody));
        Json record = messageRecord(page, columns, *rowId, std::move(text), contacts);
        if (record["attachments_count"].get<int64_t>() > 0) {
            record["attachments"] = attachments.of(*rowId);
        }
        newestFirst.push_back(std::move(record));
    }

    // With a limit of 50, a 51st record sets `more` and is dropped; it is the oldest, as the rows
    // arrive newest first.
    const bool more = static_cast<int64_t>(newestFirst.size()) > limit;
    if (more) newestFirst.resize(static_cast<size_t>(limit));
    Json messages = Json::array();
    // Walking backwards turns the newest-first rows into reading order.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) messages.push_back(*it);
    Json result = {{"chat_ref", chatRef},
                   {"name", name},
                   {"is_group", isGroup},
                   {"messages", messages},
                   {"more", more}};
    // The front message is the oldest one kept, so passing its row id as --before-rowid continues
    // just before this page.
    if (more) result["next_before_rowid"] = messages.front()["rowid"];
    return result;
}

Json messagesRead(PlatformContext& context, const Arguments& args,
                  const std::optional<AppModes>& modes) {
    return messagesRead(context, args, modes, StatementChoice::fastest);
}

}  // namespace olvex
