#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

Json runCalendar(PlatformContext& context, const std::string& verb, const Arguments& args);
Json runReminders(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
