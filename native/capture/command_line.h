#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/chord.h"

namespace olvex::capture {

inline constexpr std::string_view usageText =
    "Usage: veska-capture --watch [--chord opt-cmd|both-command|ctrl-opt] | --front-window | "
    "--request-screen-access | --detect-media | --mic | --system";

// What the command line asks for. Only the first argument chooses the mode.
struct Invocation {
    enum class Mode { usage, watch, frontWindow, requestScreenAccess, detectMedia, mic, system };
    Mode mode = Mode::usage;
    Chord chord = Chord::optCmd;             // --watch
    std::optional<int64_t> excludeWindowId;  // --front-window
    std::optional<int32_t> preferPid;        // --front-window
};

// `args` are the arguments after the program path. Bad option values are never errors: they
// leave the option absent, or the chord opt-cmd.
Invocation parseCommandLine(const std::vector<std::string>& args);

// The whole text as an optional sign and one or more ASCII digits, when the value fits
// [min, max].
std::optional<int64_t> parseInteger(std::string_view text, int64_t min, int64_t max);

}  // namespace olvex::capture
