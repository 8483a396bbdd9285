#include "access/status.h"

#include <cerrno>

#include "access/privacy_access.h"
#include "platform/profile.h"

namespace olvex {

std::string probeReadablePath(platform::Privacy& privacy, const std::string& path) {
    switch (privacy.probeOpen(path)) {
        case 0:
            return "granted";
        case EPERM:
        case EACCES:
            return "denied";
        case ENOENT:
            return "not_found";
        default:
            return "unknown";
    }
}

std::string probeAutomation(platform::Automation& automation, const std::string& bundleId) {
    std::optional<int> answer = automation.permissionToAutomate(bundleId);
    if (!answer) return "unknown";
    switch (*answer) {
        case 0:
            return "granted";
        case -1744:
            return "not_asked";
        case -1743:
            return "denied";
        case -600:
            return "app_not_running";
        default:
            return "unknown";
    }
}

std::string fullDiskAccessWord(const std::string& notesProbe, const std::string& messagesProbe) {
    if (notesProbe == "denied" || messagesProbe == "denied") return "denied";
    if (notesProbe == "granted" || messagesProbe == "granted") return "granted";
    return "unknown";
}

Json buildStatusPayload(PlatformContext& context) {
    // Only probes: no store is read, no prompt is shown, no app is started.
    std::string notesFile = probeReadablePath(context.privacy, platform::notesDbPath(context.home));
    std::string messagesFile =
        probeReadablePath(context.privacy, platform::messagesDbPath(context.home));
    std::string fullDiskAccess = fullDiskAccessWord(notesFile, messagesFile);
    std::string calendar = accessWord(context.privacy, AppleApp::calendar);
    std::string reminders = accessWord(context.privacy, AppleApp::reminders);
    std::string contacts = accessWord(context.privacy, AppleApp::contacts);
    std::string notesAutomation = probeAutomation(context.automation, "com.apple.Notes");
    std::string messagesAutomation = probeAutomation(context.automation, "com.apple.MobileSMS");
    return Json{
        {"calendar", calendar},
        {"reminders", reminders},
        {"contacts", contacts},
        {"full_disk_access", fullDiskAccess},
        {"notes", Json{{"read_sqlite", notesFile}, {"automation", notesAutomation}}},
        {"messages", Json{{"read_sqlite", messagesFile}, {"automation", messagesAutomation}}},
    };
}

}  // namespace olvex
