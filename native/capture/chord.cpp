#include "capture/chord.h"

#include "capture/platform/input_monitor.h"

namespace olvex::capture {

namespace {
constexpr uint64_t relevantFlags = modifier::shift | modifier::control | modifier::option |
                                   modifier::command | modifier::function;  // 0x9E0000
}

std::optional<Chord> chordNamed(std::string_view name) {
    for (Chord chord : {Chord::optCmd, Chord::bothCommand, Chord::ctrlOpt})
        if (chordName(chord) == name) return chord;
    return std::nullopt;
}

std::string_view chordName(Chord chord) {
    switch (chord) {
        case Chord::optCmd:
            return "opt-cmd";
        case Chord::bothCommand:
            return "both-command";
        case Chord::ctrlOpt:
            return "ctrl-opt";
    }
    return {};
}

bool isDown(Chord chord, uint64_t flags) {
    uint64_t r = flags & relevantFlags;
    switch (chord) {
        case Chord::optCmd:
            return r == (modifier::option | modifier::command);
        case Chord::ctrlOpt:
            return r == (modifier::control | modifier::option);
        case Chord::bothCommand:
            return r == modifier::command && (flags & leftCommandMask) != 0 &&
                   (flags & rightCommandMask) != 0;
    }
    return false;
}

}  // namespace olvex::capture
