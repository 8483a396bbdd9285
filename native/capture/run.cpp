#include "capture/run.h"

#include "capture/chord_watch.h"
#include "capture/command_line.h"
#include "capture/front_window.h"
#include "capture/microphone.h"
#include "capture/system_tap.h"

namespace olvex::capture {

int run(Context& context, const std::vector<std::string>& args) {
    using Mode = Invocation::Mode;
    Invocation invocation = parseCommandLine(args);
    switch (invocation.mode) {
        case Mode::watch:
            return watchChord(context, invocation.chord);
        case Mode::frontWindow:
            return frontWindow(context, invocation.excludeWindowId, invocation.preferPid);
        case Mode::requestScreenAccess:
            return requestScreenAccess(context);
        case Mode::detectMedia:
            return detectMediaActive(context);
        case Mode::mic:
            return streamMic(context);
        case Mode::system:
            return streamSystem(context);
        case Mode::usage:
            break;
    }
    context.output.error(usageText);
    return 64;
}

}  // namespace olvex::capture
