// The module for tests: the Linux bundle and notification center, the haptic fake, and one
// more export, "takePerformedHaptics", giving the [pattern, performance time] pairs performed
// since it was last called.
#include "addon.h"
#include "platform/fake/fake_haptic_performer.h"
#include "platform/linux/dbus_notification_center.h"
#include "platform/linux/linux_main_bundle.h"

namespace {

olvex::fake::FakeHapticPerformer haptics;

napi_value takePerformedHaptics(napi_env env, napi_callback_info) {
    napi_value list;
    if (napi_create_array(env, &list) != napi_ok) return nullptr;
    uint32_t index = 0;
    for (auto [pattern, time] : haptics.takePerformed()) {
        napi_value pair, first, second;
        if (napi_create_array(env, &pair) != napi_ok ||
            napi_create_int32(env, pattern, &first) != napi_ok ||
            napi_create_int32(env, time, &second) != napi_ok ||
            napi_set_element(env, pair, 0, first) != napi_ok ||
            napi_set_element(env, pair, 1, second) != napi_ok ||
            napi_set_element(env, list, index++, pair) != napi_ok)
            return nullptr;
    }
    return list;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    using namespace olvex::notify;
    static LinuxMainBundle bundle;
    static DBusNotificationCenter notifications;
    static const Platform platform{bundle, notifications, haptics};
    usePlatform(platform);
    napi_value take;
    if (!initialize(env, exports) ||
        napi_create_function(env, "takePerformedHaptics", NAPI_AUTO_LENGTH, takePerformedHaptics,
                             nullptr, &take) != napi_ok ||
        napi_set_named_property(env, exports, "takePerformedHaptics", take) != napi_ok)
        return nullptr;
    return exports;
}
