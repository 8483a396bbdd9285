#include "addon.h"

#include <exception>
#include <memory>
#include <mutex>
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

// One query, shared by the JavaScript thread and the center's completion thread. Node-API
// frees a thread-safe function when its environment is torn down (a worker ending, say), even
// while another thread still holds it; `open` records under `mutex` that the function may
// still be called, and the environment's cleanup hook clears it before Node-API frees it.
struct QueryState {
    std::mutex mutex;
    bool open = true;
    bool cleanupRan = false;
    napi_env env = nullptr;
    napi_deferred deferred = nullptr;
    napi_threadsafe_function function = nullptr;
};

// Cleanup hooks run last registered first, so this one, added after the thread-safe function,
// runs before Node-API tears that function down.
void closeOnTeardown(void* data) {
    auto* state = static_cast<QueryState*>(data);
    std::lock_guard lock(state->mutex);
    state->open = false;
    state->cleanupRan = true;
}

// The thread-safe function's finalizer, on the JavaScript thread, once nobody can call it
// any more: by the last release or by the environment's teardown.
void finalizeQuery(napi_env env, void* data, void*) {
    auto* holder = static_cast<std::shared_ptr<QueryState>*>(data);
    {
        std::lock_guard lock((*holder)->mutex);
        (*holder)->open = false;
        if (!(*holder)->cleanupRan)
            napi_remove_env_cleanup_hook(env, closeOnTeardown, holder->get());
    }
    delete holder;
}

// Runs on the JavaScript thread with one record; frees it whatever happens. The environment
// is NULL when the host drains the queue while it shuts down.
void complete(napi_env env, napi_value, void* context, void* data) {
    if (!data) return;
    std::unique_ptr<SettingsResult> result(static_cast<SettingsResult*>(data));
    auto deferred = context ? static_cast<QueryState*>(context)->deferred : nullptr;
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

// Queues the answer for the JavaScript thread and lets go of the thread-safe function, unless
// its environment has gone or is closing, when the answer is dropped and nothing is released.
void deliver(QueryState& state, SettingsResult* result) {
    std::unique_ptr<SettingsResult> owned(result);
    std::lock_guard lock(state.mutex);
    if (!state.open) return;
    if (owned) {
        napi_status status =
            napi_call_threadsafe_function(state.function, owned.get(), napi_tsfn_nonblocking);
        if (status == napi_ok) owned.release();
        if (status == napi_closing) return;
    }
    napi_release_threadsafe_function(state.function, napi_tsfn_release);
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

    std::shared_ptr<QueryState> state;
    std::shared_ptr<QueryState>* finalizerHold = nullptr;
    try {
        state = std::make_shared<QueryState>();
        finalizerHold = new std::shared_ptr<QueryState>(state);
    } catch (const std::bad_alloc&) {
        napi_throw_error(env, nullptr, noCallbackMessage);
        return nullptr;
    }
    state->env = env;
    napi_value promise, name;
    bool created =
        napi_create_promise(env, &state->deferred, &promise) == napi_ok &&
        napi_create_string_utf8(env, "notification-settings", NAPI_AUTO_LENGTH, &name) == napi_ok &&
        napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, finalizerHold,
                                        finalizeQuery, state.get(), complete,
                                        &state->function) == napi_ok;
    if (!created) delete finalizerHold;  // no thread-safe function: no finalizer will run
    created = created && napi_add_env_cleanup_hook(env, closeOnTeardown, state.get()) == napi_ok;
    created = created && napi_unref_threadsafe_function(env, state->function) == napi_ok;
    if (created) {
        try {
            currentPlatform->notifications.getNotificationSettings(
                [state, identity = *identity](NotificationSettings settings) {
                    deliver(*state,
                            new (std::nothrow) SettingsResult{settings.authorizationStatus,
                                                              identity.identifier, identity.path});
                });
        } catch (const std::exception&) {
            created = false;
        }
    }
    if (!created) {
        if (state->function) napi_release_threadsafe_function(state->function, napi_tsfn_abort);
        // The promise is never handed out; settling it frees the deferred without an
        // unhandled rejection.
        napi_value undefined;
        if (state->deferred && napi_get_undefined(env, &undefined) == napi_ok)
            napi_resolve_deferred(env, state->deferred, undefined);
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
