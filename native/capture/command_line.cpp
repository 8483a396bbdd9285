#include "capture/command_line.h"

#include <charconv>
#include <limits>

namespace olvex::capture {

std::optional<int64_t> parseInteger(std::string_view text, int64_t min, int64_t max) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read the magnitude unsigned so that the most negative value fits too.
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
        int64_t value = magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
        if (value < min) return std::nullopt;
        return value;
    }
    if (magnitude > uint64_t(max)) return std::nullopt;
    return int64_t(magnitude);
}

Invocation parseCommandLine(const std::vector<std::string>& args) {
    using Mode = Invocation::Mode;
    Invocation invocation;
    if (args.empty()) return invocation;
    const std::string& mode = args[0];
    if (mode == "--watch") {
        invocation.mode = Mode::watch;
        if (args.size() >= 3 && args[1] == "--chord")
            invocation.chord = chordNamed(args[2]).value_or(Chord::optCmd);
    } else if (mode == "--front-window") {
        invocation.mode = Mode::frontWindow;
        for (size_t i = 1; i < args.size();) {
            if (args[i] == "--exclude-window-id" && i + 1 < args.size()) {
                invocation.excludeWindowId =
                    parseInteger(args[i + 1], std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max());
                i += 2;
            } else if (args[i] == "--prefer-pid" && i + 1 < args.size()) {
                auto pid = parseInteger(args[i + 1], std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max());
                invocation.preferPid = pid ? std::optional<int32_t>(int32_t(*pid)) : std::nullopt;
                i += 2;
            } else {
                ++i;
            }
        }
    } else if (mode == "--request-screen-access") {
        invocation.mode = Mode::requestScreenAccess;
    } else if (mode == "--detect-media") {
        invocation.mode = Mode::detectMedia;
    } else if (mode == "--mic") {
        invocation.mode = Mode::mic;
    } else if (mode == "--system") {
        invocation.mode = Mode::system;
    }
    return invocation;
}

}  // namespace olvex::capture
