#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/chord.h"
#include "capture/context.h"

namespace olvex::capture {

// The watch's state: Idle (neither), Held, or Cancelled (both).
struct ChordWatchState {
    bool held = false;
    bool cancelled = false;
};

// A flags-changed event: the line to write, if any ("down" or "up").
std::optional<std::string_view> onFlagsChanged(ChordWatchState& state, Chord chord, uint64_t flags);
// A key-down event: "cancel" once per held press, else nothing.
std::optional<std::string_view> onKeyDown(ChordWatchState& state);
// An activation: "app <pid>", unless there is no application or it is this program or its
// parent.
std::optional<std::string> activationLine(const std::optional<desktop::RunningApplication>& app,
                                          int32_t ownPid, int32_t parentPid);

// The --watch mode. Gives the exit status: 1 when the modifier monitor cannot be installed,
// else whatever ends the main loop.
int watchChord(Context& context, Chord chord);

}  // namespace olvex::capture
