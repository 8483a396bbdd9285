#pragma once

#include <string>

#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// "granted", "denied", "not_found" or "unknown".
std::string probeReadablePath(platform::Privacy& privacy, const std::string& path);
// "granted", "not_asked", "denied", "app_not_running" or "unknown".
std::string probeAutomation(platform::Automation& automation, const std::string& bundleId);

// "denied" when either store probe was refused, else "granted" when either opened, else
// "unknown".
std::string fullDiskAccessWord(const std::string& notesProbe, const std::string& messagesProbe);

// The status report of `olvex-apple status`.
Json buildStatusPayload(PlatformContext& context);

}  // namespace olvex
