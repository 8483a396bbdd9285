#include "commands/dispatch.h"

#include "commands/commands.h"
#include "frame/failure.h"

namespace olvex {

Json dispatchCommand(PlatformContext& context, const std::string& app, const std::string& verb,
                     const Arguments& args, const std::optional<AppModes>& modes) {
    const CommandSpec* spec = findCommand(app, verb);
    if (!spec) {
        if (!COMMANDS.count(app)) throw usageFailure("Unknown app " + app + ".");
        throw usageFailure("Unknown " + app + " verb " + verb + ".");
    }
    enforceMode(app, spec->readOnly, modes);
    return spec->handler(context, args, modes);
}

}  // namespace olvex
