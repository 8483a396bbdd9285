#include <unistd.h>

#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
    olvex::platform::LinuxPlatform platform;
    olvex::PlatformContext context = platform.context();
    std::vector<std::string> words(argv + 1, argv + argc);
    return olvex::run(context, words, STDOUT_FILENO, STDERR_FILENO);
}
