#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

Json runContacts(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
