#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "access/modes.h"
#include "frame/arguments.h"
#include "frame/failure.h"
#include "frame/json.h"
#include "messages/fast_statements.h"
#include "messages/messages_command.h"
#include "platform/context.h"
#include "stores/sqlite_readonly.h"
#include "time/moment.h"

namespace olvex {

// The readers with the statements chosen: the fastest the store fits, or the reference ones
// (fast_statements.h). The command table's verbs run the fastest.
Json messagesChats(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes, StatementChoice choice);
Json messagesSearch(PlatformContext& context, const Arguments& args,
                    const std::optional<AppModes>& modes, StatementChoice choice);
Json messagesRead(PlatformContext& context, const Arguments& args,
                  const std::optional<AppModes>& modes, StatementChoice choice);

// The attachment records of one message, in the store's order.
Json messageAttachments(const Database& db, int64_t messageRowId);

// The exclusive end of a --to moment in store nanoseconds: a day-only moment ends where the
// next calendar day starts.
int64_t searchEndNanoseconds(const Moment& to);

// "?" and the parameter number, as the statements name their bound values.
std::string parameter(size_t number);

// Shared by the readers.
Database openMessagesStore(PlatformContext& context);
// A chat counts as a group by its style or by the ";+;" that group references carry.
bool isGroupReference(std::optional<int64_t> style, const std::optional<std::string>& guid);
inline constexpr const char* UNKNOWN_CHAT_MESSAGE =
    "No chat has this id. Search again with `olvex-apple messages chats` and use the chat_ref "
    "it returns.";

}  // namespace olvex
