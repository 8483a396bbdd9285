#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/home_directory.h"
#include "platform/services.h"
#include "time/process_zone.h"

int main(int argc, char** argv) {
    // Every write is checked: a reader that has gone is an error to handle, not a signal to die of.
    ::signal(SIGPIPE, SIG_IGN);
    // The reader threads of a listing allocate at once; heaps grown a page at a time would have
    // them wait on one another for the address space's lock. A megabyte a step costs only what
    // is touched, and a long-running server keeps at most that much unused per heap.
    ::mallopt(M_TOP_PAD, 1 << 20);
    olvex::adoptZoneFromTZ();
    // The profile root is read here, once; everything below takes it from the context.
    olvex::platform::Services platform(olvex::platform::homeDirectory());
    olvex::PlatformContext context = platform.context();
    std::vector<std::string> words(argv + 1, argv + argc);
    return olvex::run(context, words, STDOUT_FILENO, STDERR_FILENO);
}
