#pragma once

#include <optional>
#include <string>

#include "access/modes.h"
#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The messages command: chats, read, search, since, send.
Json runMessages(PlatformContext& context, const std::string& verb, const Arguments& args,
                 const std::optional<AppModes>& modes);

}  // namespace olvex
