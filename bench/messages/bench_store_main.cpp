#include <cstdio>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: messages_bench_store HOME\n");
        return 2;
    }
    const auto store = olvex::bench::writeBenchStore(argv[1]);
    std::printf("%lld\n", static_cast<long long>(store.headRowId));
    return 0;
}
