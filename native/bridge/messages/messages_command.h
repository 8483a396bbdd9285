#pragma once

#include <optional>
#include <string>

#include "access/modes.h"
#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The verbs of the messages command. Each opens the Messages store read-only for the length of
// the call (sending never touches it) and returns its result object.
Json messagesChats(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes);
Json messagesSearch(PlatformContext& context, const Arguments& args,
                    const std::optional<AppModes>& modes);
Json messagesRead(PlatformContext& context, const Arguments& args,
                  const std::optional<AppModes>& modes);
Json messagesSince(PlatformContext& context, const Arguments& args,
                   const std::optional<AppModes>& modes);
Json messagesSend(PlatformContext& context, const Arguments& args);

// The messages command: chats, read, search, since, send.
Json runMessages(PlatformContext& context, const std::string& verb, const Arguments& args,
                 const std::optional<AppModes>& modes);

}  // namespace olvex
