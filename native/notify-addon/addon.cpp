#include "addon.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "bundle_identity.h"

namespace olvex::notify {
namespace {

const Platform* currentPlatform = nullptr;

constexpr const char* noBundleMessage = "Notification settings require an application bundle";
constexpr const char* noCallbackMessage = "Cannot create notification settings callback";

// One answer on its way from the notification center's thread to the JavaScript thread.
struct SettingsResult {
    int64_t authorization;
    std::string bundleId;
    std::string bundlePath;
};

// The thread-safe function of one query, shared by the call and the center's completion.
struct CallbackHolder {
    napi_threadsafe_function function;
};

// Runs on the JavaScript thread with one record; frees it whatever happens. The environment
// is NULL when the host drains the queue while it shuts down.
void complete(napi_env env, napi_value, void* context, void* data) {
    if (!data) return;
    std::unique_ptr<SettingsResult> result(static_cast<SettingsResult*>(data));
    auto deferred = static_cast<napi_deferred>(context);
    if (!env || !deferred) return;

    napi_value object, authorization, bundleId, bundlePath;
    bool built = napi_create_object(env, &object) == napi_ok &&
                 napi_create_int32(env, static_cast<int32_t>(result->authorization),
                                   &authorization) == napi_ok &&
                 napi_create_string_utf8(env, result->bundleId.data(), result->bundleId.size(),
                                         &bundleId) == napi_ok &&
                 napi_create_string_utf8(env, result->bundlePath.data(), result->bundlePath.size(),
                                         &bundlePath) == napi_ok &&
                 napi_set_named_property(env, object, "authorization", authorization) == napi_ok &&
                 napi_set_named_property(env, object, "bundleId", bundleId) == napi_ok &&
                 napi_set_named_property(env, object, "bundlePath", bundlePath) == napi_ok;
    if (built) {
        napi_resolve_deferred(env, deferred, object);
        return;
    }
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok || !exception)
        napi_get_undefined(env, &exception);
    napi_reject_deferred(env, deferred, exception);
}

// Queues the answer for the JavaScript thread and lets go of the thread-safe function. A host
// that is closing has already dropped this thread's hold, so nothing is released then.
void deliver(const CallbackHolder& holder, SettingsResult* result) {
    if (result) {
        napi_status status =
            napi_call_threadsafe_function(holder.function, result, napi_tsfn_nonblocking);
        if (status == napi_ok) result = nullptr;
        delete result;
        if (status == napi_closing) return;
    }
    napi_release_threadsafe_function(holder.function, napi_tsfn_release);
}

napi_value query(napi_env env, napi_callback_info) {
    std::optional<BundleIdentity> identity;
    try {
        identity = applicationBundle(currentPlatform->bundle);
    } catch (const std::exception&) {
        // A bundle that cannot be described is no bundle.
    }
    if (!identity) {
        napi_throw_error(env, nullptr, noBundleMessage);
        return nullptr;
    }

    napi_deferred deferred = nullptr;
    napi_value promise, name;
    napi_threadsafe_function function = nullptr;
    bool created =
        napi_create_promise(env, &deferred, &promise) == napi_ok &&
        napi_create_string_utf8(env, "notification-settings", NAPI_AUTO_LENGTH, &name) == napi_ok &&
        napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr,
                                        deferred, complete, &function) == napi_ok &&
        napi_unref_threadsafe_function(env, function) == napi_ok;
    std::shared_ptr<CallbackHolder> holder;
    if (created) {
        try {
            holder = std::make_shared<CallbackHolder>(CallbackHolder{function});
            currentPlatform->notifications.getNotificationSettings(
                [holder, identity = *identity](NotificationSettings settings) {
                    deliver(*holder,
                            new (std::nothrow) SettingsResult{settings.authorizationStatus,
                                                              identity.identifier, identity.path});
                });
        } catch (const std::exception&) {
            created = false;
        }
    }
    if (!created) {
        if (function) napi_release_threadsafe_function(function, napi_tsfn_abort);
        // The promise is never handed out; settling it frees the deferred without an
        // unhandled rejection.
        napi_value undefined;
        if (deferred && napi_get_undefined(env, &undefined) == napi_ok)
            napi_resolve_deferred(env, deferred, undefined);
        napi_throw_error(env, nullptr, noCallbackMessage);
        return nullptr;
    }
    return promise;
}

napi_value hapticTick(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1] = {nullptr};
    int32_t kind = 0;
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 1 ||
        napi_get_value_int32(env, argv[0], &kind) != napi_ok)
        kind = 0;
    currentPlatform->haptics.performFeedbackPattern(hapticPatternFor(kind), haptic::performNow);
    return nullptr;
}

}  // namespace

void usePlatform(const Platform& platform) {
    currentPlatform = &platform;
}

napi_value initialize(napi_env env, napi_value exports) {
    napi_value queryFunction, hapticTickFunction;
    if (napi_create_function(env, "query", NAPI_AUTO_LENGTH, query, nullptr, &queryFunction) !=
            napi_ok ||
        napi_create_function(env, "hapticTick", NAPI_AUTO_LENGTH, hapticTick, nullptr,
                             &hapticTickFunction) != napi_ok ||
        napi_set_named_property(env, exports, "query", queryFunction) != napi_ok ||
        napi_set_named_property(env, exports, "hapticTick", hapticTickFunction) != napi_ok)
        return nullptr;
    return exports;
}

}  // namespace olvex::notify
