#pragma once

#include <functional>

#include "frame/failure.h"
#include "frame/json.h"
#include "platform/automation.h"

namespace olvex::notes {

// The failure when neither the store nor Automation of Notes may be used.
Failure notesAccessFailure();

// Reads from the store; only when the store refuses for lack of Full Disk Access does it ask
// Notes through Automation instead, unless the Automation probe already says it is denied.
Json withNotesReadFallback(platform::Automation& automation, const std::function<Json()>& read,
                           const std::function<Json()>& fallback);

}  // namespace olvex::notes
