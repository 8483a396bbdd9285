#pragma once

#include <string>

namespace olvex::fixtures {

// Writes a small, readable set of notes to
// <home>/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite (replacing any).
void writeDemoNotes(const std::string& home);

}  // namespace olvex::fixtures
