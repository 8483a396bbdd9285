#include "desktop/fake/fake_desktop.h"

namespace olvex::fake {

std::optional<desktop::RunningApplication> FakeWorkspace::runningApplication(int32_t pid) {
    if (auto it = running.find(pid); it != running.end()) return it->second;
    return std::nullopt;
}

std::vector<desktop::RunningApplication> FakeWorkspace::runningApplications(
    const std::string& bundleIdentifier) {
    std::vector<desktop::RunningApplication> apps;
    for (const auto& [pid, app] : running)
        if (app.bundleIdentifier == bundleIdentifier) apps.push_back(app);
    return apps;
}

bool FakeWorkspace::observeActivations(
    std::function<void(std::optional<desktop::RunningApplication>)> activated) {
    if (!activationsObservable) return false;
    observer = std::move(activated);
    return true;
}

void FakeWorkspace::activate(std::optional<desktop::RunningApplication> app) {
    if (app) frontmost = app;
    if (observer) observer(app);
}

}  // namespace olvex::fake
