#include "capture/chord_watch.h"

#include <memory>

namespace olvex::capture {

std::optional<std::string_view> onFlagsChanged(ChordWatchState& state, Chord chord,
                                               uint64_t flags) {
    bool active = isDown(chord, flags);
    if (active == state.held) return std::nullopt;
    if (active) {
        state.held = true;
        state.cancelled = false;
        return "down";
    }
    state.held = false;
    if (state.cancelled) {
        state.cancelled = false;
        return std::nullopt;
    }
    return "up";
}

std::optional<std::string_view> onKeyDown(ChordWatchState& state) {
    if (!state.held || state.cancelled) return std::nullopt;
    state.cancelled = true;
    return "cancel";
}

std::optional<std::string> activationLine(const std::optional<desktop::RunningApplication>& app,
                                          int32_t ownPid, int32_t parentPid) {
    if (!app) return std::nullopt;
    int32_t pid = app->processIdentifier;
    if (pid < 1 || pid == ownPid || pid == parentPid) return std::nullopt;
    return "app " + std::to_string(pid);
}

int watchChord(Context& context, Chord chord) {
    watchStdinForExit(context);
    // The monitors call from their own threads; every handler runs on the main loop, so the
    // state needs no lock and the lines come out in event order.
    auto state = std::make_shared<ChordWatchState>();
    Context* c = &context;
    auto onActivation = [c](const std::optional<desktop::RunningApplication>& app) {
        if (auto line = activationLine(app, c->ownPid, c->parentPid)) c->output.line(*line);
    };
    bool flagsMonitor = context.inputMonitor.addFlagsChangedMonitor([c, state, chord](uint64_t f) {
        c->mainLoop.post([c, state, chord, f] {
            if (auto line = onFlagsChanged(*state, chord, f)) c->output.line(*line);
        });
    });
    context.inputMonitor.addKeyDownMonitor([c, state](uint64_t) {
        c->mainLoop.post([c, state] {
            if (auto line = onKeyDown(*state)) c->output.line(*line);
        });
    });
    context.workspace.observeActivations(
        [c, onActivation](std::optional<desktop::RunningApplication> app) {
            c->mainLoop.post([onActivation, app = std::move(app)] { onActivation(app); });
        });
    if (!flagsMonitor) {
        context.output.line("unavailable");
        return 1;
    }
    onActivation(context.workspace.frontmostApplication());
    context.output.line("ready");
    return context.mainLoop.run();
}

}  // namespace olvex::capture
