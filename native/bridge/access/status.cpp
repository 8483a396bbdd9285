#include "access/status.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace olvex {

std::string userHomePath() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
        return account->pw_dir;
    }
    return "";
}

std::string notesDbPath() {
    return userHomePath() + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
}

std::string messagesDbPath() { return userHomePath() + "/Library/Messages/chat.db"; }

std::string probeReadablePath(platform::Privacy& privacy, const std::string& path) {
    switch (privacy.probeOpen(path)) {
        case 0: return "granted";
        case EPERM:
        case EACCES: return "denied";
        case ENOENT: return "not_found";
        default: return "unknown";
    }
}

std::string probeAutomation(platform::Automation& automation, const std::string& bundleId) {
    std::optional<int> answer = automation.permissionToAutomate(bundleId);
    if (!answer) return "unknown";
    switch (*answer) {
        case 0: return "granted";
        case -1744: return "not_asked";
        case -1743: return "denied";
        case -600: return "app_not_running";
        default: return "unknown";
    }
}

}  // namespace olvex
