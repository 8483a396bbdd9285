#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stores/sqlite_readonly.h"
#include "stores/statement_choice.h"

namespace olvex {

// The reference statements of the messages readers order by the normalised date
// (MESSAGE_DATE_NS_EXPR), which no index can serve, so their cost grows with the whole store or
// the whole chat. The fast statements here walk the store's date indexes and stop at the limit;
// they return exactly the same rows in the same order, but only on stores that keep their dates
// the way the indexes assume (the `fits` functions below decide).

// Dates above 10^12 count nanoseconds (MESSAGE_DATE_NS_EXPR): for them the raw value is the
// normalised one, so ordering by the raw column, as the indexes do, is ordering by the date.

// Whether the fast statements can promise the reference's answer. Each is a few index seeks,
// never a scan; when one says no, the reader runs the reference statement.
//
// The store must have `message_idx_date` on message(date) and hold no positive date on the
// seconds scale (the single range seek below 10^12 on that index finds one if there is one).
// Zero, NULL and negative dates may occur: they all normalise below every nanosecond date, and
// the search reads them last through the reference ordering.
bool storeFitsFastSearch(const Database& db);
// For the statements that walk one chat's join rows in `message_date` order (the conversation
// page, and search within a chat): the store fits the fast search, has
// `chat_message_join_idx_message_date_id_chat_id` on (chat_id, message_date, message_id), and
// the chat's join dates look copied from its messages' dates: the oldest one is a nanosecond
// date (a join row added before the column existed keeps its default 0), and the newest one
// equals its message's date.
bool chatFitsFastStatements(const Database& db, int64_t chatRowId);
// For the chat list: the store fits the fast search and has the chat date index. Whether every
// chat's join dates look copied is told by the fast list itself (below).
bool storeFitsFastChatList(const Database& db);

// The chat list with the reference's columns, each chat's last date and last message taken
// from the top of its join indexes instead of from MAX over all its messages. Column 8 of every
// row is 1 when some chat's join dates do not look copied from its messages' dates (as for
// chatFitsFastStatements); the rows are then not the reference's and the reader runs that.
const std::string& fastChatListSql();

// The conversation page's order over the chat's join index; its paging conditions are written
// with the functions below over the same columns.
inline constexpr const char* kFastPageOrder = "cmj.message_date DESC, cmj.message_id DESC";
// (date, row id) before (?p, ?q), the bound "date before ?n", and "row id before ?n".
std::string fastPagePair(const std::string& p, const std::string& q);
std::string fastPageBound(const std::string& n);
std::string fastPageRowId(const std::string& n);

// The search's bounds as bound values (?1, ?2, ... in this order, as in the reference): the
// chat's row id and the window in nanoseconds.
struct SearchWindow {
    std::optional<int64_t> chatRowId;
    std::optional<int64_t> fromNs;
    std::optional<int64_t> toNs;
};

// The search after `columns` (the reference's SELECT list), straight from a date index in the
// reference order: within a fitting chat, all its rows; otherwise the nanosecond-dated rows.
std::string fastSearchSql(const std::string& columns, const SearchWindow& window);
// The condition under which the reference search gives the rows the fast one leaves out, all of
// which follow the fast rows in the reference order (their normalised dates are at most 0).
inline constexpr const char* kNotNanosecondDated = "(m.date IS NULL OR m.date <= 1000000000000)";

}  // namespace olvex
