#pragma once

#include <node_api.h>

#include "platform/haptic_performer.h"
#include "platform/main_bundle.h"
#include "platform/notification_center.h"

namespace olvex::notify {

// The services the exported functions reach. They outlive every call: the module's entry
// gives objects of static lifetime.
struct Platform {
    MainBundle& bundle;
    NotificationCenter& notifications;
    HapticPerformer& haptics;
};

// Makes `platform` the one the exports use; called by the module's entry before `initialize`.
void usePlatform(const Platform& platform);

// Sets "query" and "hapticTick" on `exports`; gives `exports`, or NULL when a call fails.
napi_value initialize(napi_env env, napi_value exports);

}  // namespace olvex::notify
