/*
 * Finds messages whose text contains the query, newest first, optionally within one chat and a
 * time range. SQL narrows the rows by chat, date and kind, while the text itself is matched here,
 * because it may have to be decoded from a binary body. The rows come from one statement or from
 * two read one after the other, and a single loop examines them until the limit, the scan budget
 * or the rows run out. All the statements share one list of bound values, so their placeholders
 * must agree.
 */
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/record.h"
#include "messages/contact_lookup.h"
#include "messages/fast_statements.h"
#include "messages/message_decoding.h"
#include "messages/message_rows.h"
#include "messages/messages_handlers.h"
#include "time/moment.h"

namespace olvex {
namespace {

// Counts rows examined, not matches, so a rare query over a large store still does bounded work.
constexpr int kScanBudget = 50'000;

// Search gives each message's chat, and no reactions: those rows are left out.
const MessageColumns kSearchColumns{.chat = true};

// The column list never changes, so it is built once and reused by both kinds of statement.
const std::string& searchColumnsSql() {
    static const std::string columns = kSearchColumns.selectSql();
    return columns;
}

// `conditions` must not be empty, since WHERE is written regardless; messagesSearch starts the
// list with two. The left joins keep messages that have no handle or chat, and a message in two
// chats gives two rows.
std::string searchSql(const std::vector<std::string>& conditions) {
    std::string joined;
    for (const auto& condition : conditions) {
        if (!joined.empty()) joined += " AND ";
        joined += condition;
    }
    return searchColumnsSql() +
           "FROM message m\n"
           "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
           "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
           "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n"
           "WHERE " +
           joined + "\nORDER BY " + MESSAGE_DATE_NS_EXPR + " DESC, m.ROWID DESC;";
}

// Converts seconds to nanoseconds, clamping to the int64 range. Without the clamp the
// multiplication could overflow. The limit is about 9.22 billion seconds, so 1.6 gives
// 2,000,000,000 and 1e12 gives the maximum.
int64_t saturatingNanoseconds(double seconds) {
    const double rounded = std::round(seconds);
    constexpr double limit = static_cast<double>(std::numeric_limits<int64_t>::max()) / 1e9;
    if (rounded >= limit) return std::numeric_limits<int64_t>::max();
    if (rounded <= -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded) * 1'000'000'000;
}

}  // namespace

// The end is exclusive. A bare day therefore becomes the start of the next local day, which keeps
// the whole named day in range; a moment with a time is used as it is.
int64_t searchEndNanoseconds(const Moment& to) {
    if (!to.dayOnly) return to.referenceNanoseconds;
    return saturatingNanoseconds(nextLocalDay(to.date));
}

Json messagesSearch(PlatformContext& context, const Arguments& args,
                    const std::optional<AppModes>& modes, StatementChoice choice) {
    const std::string query = args.subject("search query");
    const int64_t limit = args.limit(30, 100);
    const std::optional<std::string> chatRef = args.value("chat");
    std::optional<Moment> from, to;
    if (auto text = args.value("from")) from = parseMoment(*text, "from");
    if (auto text = args.value("to")) to = parseMoment(*text, "to");

    Database db = openMessagesStore(context);
    const auto contacts =
        PassiveContactLookup::loadIfAuthorized(modes, context.privacy, context.contactStore);

    SearchWindow window;
    // An empty --chat is treated as not given and searches across all chats.
    if (chatRef && !chatRef->empty()) {
        Statement lookup = prepareStmt(db, "SELECT ROWID FROM chat WHERE guid = ?1 LIMIT 1;");
        bindText(lookup, 1, *chatRef);
        if (stepStmt(db, lookup)) window.chatRowId = colInt64(lookup, 0);
        if (!window.chatRowId) throw Failure{"not_found", UNKNOWN_CHAT_MESSAGE};
    }
    if (from) window.fromNs = from->referenceNanoseconds;
    if (to) window.toNs = searchEndNanoseconds(*to);

    std::vector<std::string> conditions = {"m.item_type = 0",
                                           "COALESCE(m.associated_message_type, 0) = 0"};
    std::vector<int64_t> values;
    const std::string expr = MESSAGE_DATE_NS_EXPR;
    // Gives the number the next value will have, so it must be called before that value is pushed:
    // with an empty list it returns "?1".
    auto nextNumber = [&values] { return parameter(values.size() + 1); };
    if (window.chatRowId) {
        conditions.push_back("cmj.chat_id = " + nextNumber());
        values.push_back(*window.chatRowId);
    }
    // The range is half-open: a message exactly at `from` is included, one exactly at `to` is not.
    if (window.fromNs) {
        conditions.push_back(expr + " >= " + nextNumber());
        values.push_back(*window.fromNs);
    }
    if (window.toNs) {
        conditions.push_back(expr + " < " + nextNumber());
        values.push_back(*window.toNs);
    }

    // The statements whose rows are examined in turn: the reference one alone, or the fast one
    // and then (across all chats) the reference one over the few rows the fast one leaves.
    std::vector<Statement> sources;
    const bool fast = choice == StatementChoice::fastest &&
                      (window.chatRowId ? chatFitsFastStatements(db, *window.chatRowId)
                                        : storeFitsFastSearch(db));
    if (fast) {
        sources.push_back(prepareStmt(db, fastSearchSql(searchColumnsSql(), window)));
        // The extra condition takes no value, so it leaves the numbering alone. It is needed only
        // without a chat, where the fast statement does not cover every row.
        if (!window.chatRowId) {
            conditions.push_back(kNotNanosecondDated);
            sources.push_back(prepareStmt(db, searchSql(conditions)));
        }
    } else {
        sources.push_back(prepareStmt(db, searchSql(conditions)));
    }
    // Every source gets the same values in the same order: chat, from, to, skipping those not
    // given. The fast statement has to number its placeholders the same way.
    for (const Statement& statement : sources) {
        for (size_t i = 0; i < values.size(); ++i) {
            bindInt64(statement, static_cast<int>(i + 1), values[i]);
        }
    }
    size_t source = 0;
    // `source` lives outside the lambda, so a finished statement is passed for good; stepping it
    // again would make SQLite start it over.
    auto nextRow = [&]() -> const Statement* {
        for (; source < sources.size(); ++source) {
            if (stepStmt(db, sources[source])) return &sources[source];
        }
        return nullptr;
    };

    const FoldedQuery matcher(query);
    ChatNameCache chatNames(db, contacts);
    Json messages = Json::array();
    bool more = false;
    for (int examined = 0; examined < kScanBudget; ++examined) {
        const Statement* row = nextRow();
        if (!row) break;
        const Statement& rows = *row;
        std::string text = resolveMessageText(colText(rows, MessageColumns::text),
                                              colBlob(rows, MessageColumns::attributedBody));
        // Rows that do not match still use up the scan budget.
        if (text.empty() || !matcher.foundIn(text)) continue;
        // Tested only after a match, so `more` means that another matching message really exists:
        // with a limit of 30, it is the 31st match that sets it.
        if (static_cast<int64_t>(messages.size()) >= limit) {
            more = true;
            break;
        }
        const auto rowId = colInt64(rows, MessageColumns::rowId);
        if (!rowId) continue;
        const auto chatRowId = colInt64(rows, kSearchColumns.chatRowId());
        const auto chatGuid = colText(rows, kSearchColumns.chatGuid());

        std::optional<std::string> chatName;
        // The chat columns are null for a message joined to no chat; it is still returned, without
        // a chat name.
        if (chatRowId) {
            chatName = chatNames.name(*chatRowId, colText(rows, kSearchColumns.chatDisplayName()),
                                      colText(rows, kSearchColumns.chatIdentifier()));
        }

        Json record = messageRecord(rows, kSearchColumns, *rowId, std::move(text), contacts);
        record["is_group"] = isGroupReference(colInt64(rows, kSearchColumns.chatStyle()), chatGuid);
        put(record, "chat_ref", chatGuid);
        put(record, "chat_name", chatName);
        messages.push_back(std::move(record));
    }
    return Json{{"query", query}, {"messages", std::move(messages)}, {"more", more}};
}

Json messagesSearch(PlatformContext& context, const Arguments& args,
                    const std::optional<AppModes>& modes) {
    return messagesSearch(context, args, modes, StatementChoice::fastest);
}

}  // namespace olvex
