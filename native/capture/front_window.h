#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture/context.h"

namespace olvex::capture {

// A usable entry of the window list.
struct CandidateWindow {
    int64_t id = 0;
    int32_t pid = 0;
    std::string title;
    desktop::Rect frame;
};

// The candidate of a window-list entry: a normal-layer window with an id, a 32-bit owner pid
// and bounds of at least 80 by 60 points; none otherwise.
std::optional<CandidateWindow> pictureable(const desktop::WindowInfo& window);

// The window line for the front window, or {"kind": "none"}.
nlohmann::json frontWindowLine(Context& context, std::optional<int64_t> excludeWindowId,
                               std::optional<int32_t> preferPid);

// The one-shot modes; each writes its line and gives status 0.
int frontWindow(Context& context, std::optional<int64_t> excludeWindowId,
                std::optional<int32_t> preferPid);
int requestScreenAccess(Context& context);
int detectMediaActive(Context& context);

}  // namespace olvex::capture
