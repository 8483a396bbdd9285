#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The notes command: folders, list, get, create, append, update.
Json runNotes(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
