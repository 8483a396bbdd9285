#include "tracker.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace olvex::settingswatch {
namespace {

constexpr double minimumWidth = 320, minimumHeight = 240;
constexpr double exactIntegerLimit = 9007199254740992.0;  // 2^53: every smaller whole double

// A number as JSON: whole values as integers (400, not 400.0), others as they are.
nlohmann::json number(double value) {
    if (std::trunc(value) == value && std::fabs(value) < exactIntegerLimit)
        return static_cast<int64_t>(value);
    return value;
}

const char* kindName(LineKind kind) {
    switch (kind) {
        case LineKind::waiting:
            return "waiting";
        case LineKind::frame:
            return "frame";
        case LineKind::unavailable:
            return "unavailable";
        case LineKind::closed:
            return "closed";
    }
    return "";
}

// The bounds as a rectangle with non-negative sides and its minimum corner, as the window
// server's rectangles are read; none when a value is not a finite number.
std::optional<desktop::Rect> standardized(const desktop::Rect& r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
        return std::nullopt;
    desktop::Rect s = r;
    if (s.width < 0) s.x += s.width, s.width = -s.width;
    if (s.height < 0) s.y += s.height, s.height = -s.height;
    return s;
}

}  // namespace

std::string formatLine(const Line& line) {
    nlohmann::json object = {{"kind", kindName(line.kind)}};
    if (line.kind == LineKind::frame) {
        object["x"] = number(line.frame.x);
        object["y"] = number(line.frame.y);
        object["width"] = number(line.frame.width);
        object["height"] = number(line.frame.height);
    }
    return object.dump();
}

std::optional<desktop::Rect> chooseSettingsWindow(const std::vector<desktop::WindowInfo>& windows,
                                                  int32_t pid) {
    std::optional<desktop::Rect> chosen;
    for (const desktop::WindowInfo& window : windows) {
        // The owner must be exactly this process: a value beyond 32 bits is no process id.
        if (!window.ownerPid || *window.ownerPid != static_cast<int64_t>(pid)) continue;
        if (window.layer != desktop::layer::normal) continue;
        if (!window.bounds) continue;
        std::optional<desktop::Rect> bounds = standardized(*window.bounds);
        if (!bounds || !(bounds->width > minimumWidth && bounds->height > minimumHeight)) continue;
        if (!chosen || bounds->width * bounds->height > chosen->width * chosen->height)
            chosen = bounds;
    }
    return chosen;
}

SampleOutcome takeSample(Tracker& tracker, support::Clock::time_point now,
                         desktop::Workspace& workspace, desktop::WindowServer& windowServer) {
    if (now >= tracker.deadline) return {std::nullopt, true};
    std::vector<desktop::RunningApplication> running =
        workspace.runningApplications(settingsBundleIdentifier);
    if (running.empty()) {
        if (tracker.sawSettings) return {Line{LineKind::closed}, true};
        return {Line{LineKind::waiting}, false};
    }
    tracker.sawSettings = true;
    int32_t pid = running.front().processIdentifier;
    std::optional<std::vector<desktop::WindowInfo>> windows = windowServer.onScreenWindows();
    if (!windows) return {Line{LineKind::unavailable}, false};
    if (std::optional<desktop::Rect> frame = chooseSettingsWindow(*windows, pid))
        return {Line{LineKind::frame, *frame}, false};
    return {Line{LineKind::unavailable}, false};
}

int runTracker(support::Clock& clock, desktop::Workspace& workspace,
               desktop::WindowServer& windowServer,
               const std::function<bool(std::string_view)>& write) {
    const support::Clock::time_point start = clock.now();
    Tracker tracker{.deadline = start + watchDuration};
    support::Clock::time_point nextFire = start + sampleInterval;
    SampleOutcome outcome = takeSample(tracker, start, workspace, windowServer);
    for (;;) {
        if (outcome.line && !write(formatLine(*outcome.line))) return 1;
        if (outcome.finished) return 0;
        clock.sleepUntil(nextFire);
        support::Clock::time_point now = clock.now();
        // A repeating timer that fell behind fires once and keeps its schedule, skipping the
        // firings it missed.
        while (nextFire <= now) nextFire += sampleInterval;
        outcome = takeSample(tracker, now, workspace, windowServer);
    }
}

}  // namespace olvex::settingswatch
