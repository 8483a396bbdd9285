// The module's entry for Linux: the exports over the Linux services.
#include "addon.h"
#include "platform/linux/dbus_notification_center.h"
#include "platform/linux/linux_haptic_performer.h"
#include "platform/linux/linux_main_bundle.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    using namespace olvex::notify;
    static LinuxMainBundle bundle;
    static DBusNotificationCenter notifications;
    static LinuxHapticPerformer haptics;
    static const Platform platform{bundle, notifications, haptics};
    usePlatform(platform);
    return initialize(env, exports);
}
