#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace olvex::capture {

// The device-dependent bits of the modifier flags for the left and right Command key.
inline constexpr uint64_t leftCommandMask = 8;
inline constexpr uint64_t rightCommandMask = 16;

// The modifier chords that can be watched.
enum class Chord { optCmd, bothCommand, ctrlOpt };

// The chord whose name ("opt-cmd", "both-command", "ctrl-opt") is exactly `name`.
std::optional<Chord> chordNamed(std::string_view name);
std::string_view chordName(Chord chord);

// Whether the chord is held, given an event's modifier flags: the relevant flags (Shift,
// Control, Option, Command, Function) are exactly the chord's.
bool isDown(Chord chord, uint64_t flags);

}  // namespace olvex::capture
