/*
 * Declares the handlers behind the calendar and reminder commands, which share one signature, so a
 * single function pointer type can hold whichever is wanted; each takes the platform context and
 * the parsed words and returns its result as JSON.
 */
#pragma once

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The verbs' work, after the permission check that calendar_command.cpp puts in front.
namespace calendarVerbs {
Json list(PlatformContext& context, const Arguments& args);
Json events(PlatformContext& context, const Arguments& args);
Json get(PlatformContext& context, const Arguments& args);
Json create(PlatformContext& context, const Arguments& args);
Json update(PlatformContext& context, const Arguments& args);
Json remove(PlatformContext& context, const Arguments& args);
}  // namespace calendarVerbs

namespace reminderVerbs {
// The plural names the reminder lists themselves; list, just below, is a separate verb with the
// same signature.
Json lists(PlatformContext& context, const Arguments& args);
Json list(PlatformContext& context, const Arguments& args);
Json get(PlatformContext& context, const Arguments& args);
Json create(PlatformContext& context, const Arguments& args);
Json update(PlatformContext& context, const Arguments& args);
Json complete(PlatformContext& context, const Arguments& args);
Json remove(PlatformContext& context, const Arguments& args);
}  // namespace reminderVerbs

}  // namespace olvex
