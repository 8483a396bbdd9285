#pragma once

#include <filesystem>
#include <string>

namespace olvex::platform {

// Where the apps' stores lie below the profile root, the user's home directory (on Linux, as
// docs/linux-profile.md lays out; on a Mac, where the apps keep them).
inline constexpr const char* NOTES_CONTAINER = "Library/Group Containers/group.com.apple.notes";
inline constexpr const char* MESSAGES_FOLDER = "Library/Messages";

inline std::string notesDbPath(const std::filesystem::path& home) {
    return home.string() + "/" + NOTES_CONTAINER + "/NoteStore.sqlite";
}

inline std::string messagesDbPath(const std::filesystem::path& home) {
    return home.string() + "/" + MESSAGES_FOLDER + "/chat.db";
}

}  // namespace olvex::platform
