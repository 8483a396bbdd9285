#pragma once

#include <cstdint>
#include <string>

#include "notes/note_body.h"

namespace olvex::bench {

inline constexpr int kBenchNotes = 10000;
// Only a few bodies hold this word, never a title or snippet: a search must read every body.
inline constexpr const char* kRareWord = "quokka";

struct BenchStore {
    std::string path;
    int64_t hugeNotePK = 0;  // a note with a 600,000-byte body
};

// Writes <home>/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite with `notes`
// notes of about 2 KiB of text each, gzip'd (one in 2,000 holding kRareWord), plus the huge one.
BenchStore writeBenchStore(const std::string& home, int notes = kBenchNotes);

// The floor of a body search: the list query stepped to the end and every body inflated with
// zlib. Gives the number of inflated bytes.
uint64_t floorKernel(const std::string& path);

}  // namespace olvex::bench
