#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The verbs of the contacts command.
Json contactsSearch(PlatformContext& context, const Arguments& args);
Json contactsGet(PlatformContext& context, const Arguments& args);

Json runContacts(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
