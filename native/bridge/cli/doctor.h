#pragma once

#include "frame/json.h"
#include "platform/profile_doctor.h"

namespace olvex {

// What `olvex-apple doctor` prints: {"ok", "problems", "shared_names", "time_zones",
// "summary_caches"}; "ok" is true when no problem was found.
Json doctorDocument(const platform::ProfileReport& report);

}  // namespace olvex
