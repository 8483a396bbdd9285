#include <unistd.h>

#include <cerrno>
#include <thread>

#include "capture/context.h"

namespace olvex::capture {

void watchStdinForExit(Context& context, std::function<void()> exitAction) {
    std::thread([fd = context.stdinFd, exitAction = std::move(exitAction),
                 exitProcess = context.exitProcess] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;  // end of input, or an input that can no longer be read
        }
        exitAction();
        exitProcess(0);
    }).detach();
}

}  // namespace olvex::capture
