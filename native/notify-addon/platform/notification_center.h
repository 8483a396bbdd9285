#pragma once

#include <cstdint>
#include <functional>

namespace olvex::notify {

// What the notification center tells about this application's notifications.
struct NotificationSettings {
    // The raw authorization status: 0 not determined, 1 denied, 2 authorized, 3 provisional,
    // 4 ephemeral.
    int64_t authorizationStatus = 0;
};

// The user-notification center of this application.
class NotificationCenter {
  public:
    virtual ~NotificationCenter() = default;

    // Asks for the current settings and calls `completion` once with them, on a thread of the
    // center's own, never on the caller's.
    virtual void getNotificationSettings(std::function<void(NotificationSettings)> completion) = 0;
};

}  // namespace olvex::notify
