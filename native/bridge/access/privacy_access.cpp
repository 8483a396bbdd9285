#include "access/privacy_access.h"

#include <memory>

#include "frame/failure.h"
#include "support/clock.h"

namespace olvex {

std::string displayName(AppleApp app) {
    switch (app) {
        case AppleApp::calendar:
            return "Calendar";
        case AppleApp::reminders:
            return "Reminders";
        case AppleApp::contacts:
            return "Contacts";
    }
    return "";
}

std::string pane(AppleApp app) {
    switch (app) {
        case AppleApp::calendar:
            return "Calendars";
        case AppleApp::reminders:
            return "Reminders";
        case AppleApp::contacts:
            return "Contacts";
    }
    return "";
}

platform::ProtectedService protectedService(AppleApp app) {
    switch (app) {
        case AppleApp::calendar:
            return platform::ProtectedService::calendar;
        case AppleApp::reminders:
            return platform::ProtectedService::reminders;
        case AppleApp::contacts:
            return platform::ProtectedService::contacts;
    }
    return platform::ProtectedService::calendar;
}

int accessCode(platform::Privacy& privacy, AppleApp app) {
    return privacy.authorizationStatus(protectedService(app));
}

std::string accessWord(int status) {
    switch (status) {
        case 0:
            return "not_asked";
        case 1:
            return "restricted";
        case 2:
            return "denied";
        case 3:
            return "granted";
        case 4:
            return "write_only";
        default:
            return "unknown";
    }
}

std::string accessWord(platform::Privacy& privacy, AppleApp app) {
    return accessWord(accessCode(privacy, app));
}

void ask(PlatformContext& context, AppleApp app, std::chrono::milliseconds limit) {
    // Shared with the completion handler, which may run after the wait has given up.
    auto answered = std::make_shared<support::Signal>();
    context.privacy.requestAccess(protectedService(app), [answered] { answered->raise(); });
    (void)context.clock.waitFor(*answered, limit);  // a time-out is not reported
    if (app == AppleApp::calendar || app == AppleApp::reminders) context.eventStore.reset();
}

void ensureAccess(PlatformContext& context, AppleApp app, std::chrono::milliseconds promptLimit) {
    if (accessCode(context.privacy, app) == 0) ask(context, app, promptLimit);
    int status = accessCode(context.privacy, app);
    const std::string d = displayName(app);
    const std::string p = "System Settings > Privacy & Security > " + pane(app);
    switch (status) {
        case 3:
            return;
        case 0:
            throw Failure{"not_asked",
                          "macOS did not ask for " + d +
                              " access, or the prompt had no answer in two minutes. It asks only "
                              "when the app that started this command carries the " +
                              d +
                              " permission text, so run it from Olvex, then answer the prompt."};
        case 1:
            throw Failure{"restricted",
                          "This Mac's settings (a profile or Screen Time) block " + d + " access."};
        case 4:
            throw Failure{"write_only",
                          "Olvex may only add events. To read or change them, the owner sets Full "
                          "Access in " +
                              p + "."};
        default:
            throw Failure{"denied", d + " access is off. The owner turns it on in " + p + "."};
    }
}

}  // namespace olvex
