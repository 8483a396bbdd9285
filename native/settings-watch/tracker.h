#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_server.h"
#include "desktop/workspace.h"
#include "support/clock.h"

namespace olvex::settingswatch {

inline constexpr const char* settingsBundleIdentifier = "com.apple.systempreferences";
inline constexpr std::chrono::seconds watchDuration{120};
inline constexpr std::chrono::milliseconds sampleInterval{500};

// What one sample reports.
enum class LineKind { waiting, frame, unavailable, closed };

struct Line {
    LineKind kind;
    desktop::Rect frame;  // for LineKind::frame
};

// The line as printed, without its line feed: {"kind":"frame","x":..,"y":..,"width":..,
// "height":..} or {"kind":...} alone. Whole numbers are written without a fraction.
std::string formatLine(const Line& line);

// The window of System Settings to follow: among the windows of `pid` on the normal layer that
// are larger than 320 by 240, the one of largest area, the front-most among equals. Its
// rectangle is standardized (non-negative width and height, minimum x and y).
std::optional<desktop::Rect> chooseSettingsWindow(const std::vector<desktop::WindowInfo>& windows,
                                                  int32_t pid);

// The tracker's state between samples.
struct Tracker {
    support::Clock::time_point deadline;
    bool sawSettings = false;
};

// What one sample does: the line to print, if any, and whether the program ends after it.
struct SampleOutcome {
    std::optional<Line> line;
    bool finished = false;
};

SampleOutcome takeSample(Tracker& tracker, support::Clock::time_point now,
                         desktop::Workspace& workspace, desktop::WindowServer& windowServer);

// The program: a sample at once, then one every half second until System Settings has come and
// gone or two minutes have passed. `write` prints one line and gives false when it cannot.
// Gives the exit status: 0, or 1 when a line could not be written.
int runTracker(support::Clock& clock, desktop::Workspace& workspace,
               desktop::WindowServer& windowServer,
               const std::function<bool(std::string_view)>& write);

}  // namespace olvex::settingswatch
