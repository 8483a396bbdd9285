// veska-capture: one capture job per run, chosen by the first argument.
#include <unistd.h>

#include "capture/platform/linux/pulse_audio_hardware.h"
#include "capture/platform/linux/x11_input_monitor.h"
#include "capture/run.h"
#include "desktop/linux/x11_window_server.h"
#include "desktop/linux/x11_workspace.h"

int main(int argc, char** argv) {
    using namespace olvex;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Backends connect on first use, so building them all costs nothing.
    desktop::X11WindowServer windowServer;
    desktop::X11Workspace workspace;
    capture::X11InputMonitor inputMonitor;
    capture::PulseAudioHardware audio;
    support::TaskQueue mainLoop;
    capture::Context context{.windowServer = windowServer,
                             .workspace = workspace,
                             .inputMonitor = inputMonitor,
                             .audio = audio,
                             .ownPid = getpid(),
                             .parentPid = getppid(),
                             .mainLoop = mainLoop,
                             .stdinFd = 0,
                             // Output is never buffered, so nothing is lost by ending at once,
                             // and other threads may still be running.
                             .exitProcess = [](int status) { _exit(status); }};
    _exit(capture::run(context, args));
}
