#include "commands/dispatch.h"

#include "access/privacy_access.h"
#include "frame/failure.h"
#include "platform/event_store.h"

namespace olvex {

Json dispatchCommand(const CommandTable& table, PlatformContext& context, const std::string& app,
                     const std::string& verb, const Arguments& args,
                     const std::optional<AppModes>& modes) {
    const CommandSpec* spec = table.find(app, verb);
    if (!spec) {
        if (!table.verbs().count(app)) throw usageFailure("Unknown app " + app + ".");
        throw usageFailure("Unknown " + app + " verb " + verb + ".");
    }
    enforceMode(app, spec->readOnly, modes);
    return runCommand(context, *spec, args, modes);
}

Json dispatchCommand(PlatformContext& context, const std::string& app, const std::string& verb,
                     const Arguments& args, const std::optional<AppModes>& modes) {
    return dispatchCommand(commandTable(), context, app, verb, args, modes);
}

Json runCommand(PlatformContext& context, const CommandSpec& spec, const Arguments& args,
                const std::optional<AppModes>& modes) {
    if (spec.permission) ensureAccess(context, *spec.permission);
    try {
        return spec.handler(context, args, modes);
    } catch (const platform::AmbiguousNameError& error) {
        throw usageFailure(error.what());
    }
}

}  // namespace olvex
