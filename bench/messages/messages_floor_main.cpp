#include <cstdio>
#include <string>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: messages_floor HOME\n");
        return 2;
    }
    const unsigned long long bytes =
        olvex::bench::searchFloorKernel(std::string(argv[1]) + "/Library/Messages/chat.db");
    std::printf("%llu\n", bytes);
    return 0;
}
