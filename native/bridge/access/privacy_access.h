#pragma once

#include <chrono>
#include <string>

#include "platform/context.h"

namespace olvex {

// The three privacy-guarded apps, in this order.
enum class AppleApp { calendar, reminders, contacts };

// "Calendar", "Reminders", "Contacts": the name used in messages.
std::string displayName(AppleApp app);
// The list under "System Settings > Privacy & Security > ": "Calendars", "Reminders", "Contacts".
std::string pane(AppleApp app);
platform::ProtectedService protectedService(AppleApp app);

// How long the permission prompt may take before the answer counts as none.
inline constexpr std::chrono::milliseconds kPromptLimit = std::chrono::seconds(120);

// The app's authorization status number, read fresh.
int accessCode(platform::Privacy& privacy, AppleApp app);
// "not_asked", "restricted", "denied", "granted", "write_only" or "unknown" for a status number.
std::string accessWord(int status);
std::string accessWord(platform::Privacy& privacy, AppleApp app);

// Shows the permission prompt and waits for its answer, at most `limit` on the context's clock;
// then, for calendar and reminders, resets the event store. The outcome is read afterwards from
// the status.
void ask(PlatformContext& context, AppleApp app, std::chrono::milliseconds limit = kPromptLimit);

// Returns when the app has full access, asking once if the user never was; otherwise throws
// "not_asked", "restricted", "write_only" or "denied".
void ensureAccess(PlatformContext& context, AppleApp app,
                  std::chrono::milliseconds promptLimit = kPromptLimit);

}  // namespace olvex
