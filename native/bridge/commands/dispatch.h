#pragma once

#include <optional>
#include <string>

#include "access/modes.h"
#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The mode check and the app's handler; the last stage of a command line.
Json dispatchCommand(PlatformContext& context, const std::string& app, const std::string& verb,
                     const Arguments& args, const std::optional<AppModes>& modes);

}  // namespace olvex
