#include "capture/front_window.h"

#include <limits>

namespace olvex::capture {

std::optional<CandidateWindow> pictureable(const desktop::WindowInfo& window) {
    if (window.layer != 0) return std::nullopt;
    if (!window.number) return std::nullopt;
    if (!window.ownerPid || *window.ownerPid < std::numeric_limits<int32_t>::min() ||
        *window.ownerPid > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    if (!window.bounds) return std::nullopt;
    if (!(window.bounds->width >= 80 && window.bounds->height >= 60)) return std::nullopt;
    return CandidateWindow{.id = *window.number,
                           .pid = int32_t(*window.ownerPid),
                           .title = window.name.value_or(""),
                           .frame = *window.bounds};
}

nlohmann::json frontWindowLine(Context& context, std::optional<int64_t> excludeWindowId,
                               std::optional<int32_t> preferPid) {
    auto front = context.workspace.frontmostApplication();
    std::vector<CandidateWindow> kept;
    for (const auto& entry :
         context.windowServer.onScreenWindows().value_or(std::vector<desktop::WindowInfo>{})) {
        auto candidate = pictureable(entry);
        if (!candidate || candidate->pid == context.ownPid) continue;
        if (excludeWindowId && candidate->id == *excludeWindowId) continue;
        // The host's own window of this title is never the answer; its other windows may be.
        if (candidate->pid == context.parentPid && candidate->title == "Olvex Veska") continue;
        kept.push_back(std::move(*candidate));
    }

    std::optional<int32_t> target;
    if (front && front->processIdentifier != context.parentPid)
        target = front->processIdentifier;
    else if (preferPid)
        target = preferPid;

    const CandidateWindow* chosen = nullptr;
    if (target)
        for (const auto& candidate : kept)
            if (candidate.pid == *target) {
                chosen = &candidate;
                break;
            }
    if (!chosen && !kept.empty()) chosen = &kept.front();
    if (!chosen) return {{"kind", "none"}};

    std::optional<desktop::RunningApplication> owner;
    if (front && front->processIdentifier == chosen->pid)
        owner = front;
    else
        owner = context.workspace.runningApplication(chosen->pid);
    return {{"kind", "window"},
            {"windowId", chosen->id},
            {"pid", chosen->pid},
            {"appName", owner ? owner->localizedName.value_or("") : ""},
            {"windowTitle", chosen->title},
            {"bundleId", owner ? owner->bundleIdentifier.value_or("") : ""}};
}

int frontWindow(Context& context, std::optional<int64_t> excludeWindowId,
                std::optional<int32_t> preferPid) {
    context.output.json(frontWindowLine(context, excludeWindowId, preferPid));
    return 0;
}

int requestScreenAccess(Context& context) {
    bool granted = context.windowServer.requestScreenCaptureAccess();
    context.output.json({{"kind", "screen-access"}, {"granted", granted}});
    return 0;
}

int detectMediaActive(Context& context) {
    bool active = false;
    if (auto device = context.audio.defaultOutputDevice(); device && *device != 0) {
        auto running = context.audio.isRunningSomewhere(*device);
        active = running && *running != 0;
    }
    context.output.json({{"active", active}});
    return 0;
}

}  // namespace olvex::capture
