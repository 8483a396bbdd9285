#include <cstdio>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: notes_bench_store HOME\n");
        return 2;
    }
    const auto store = olvex::bench::writeBenchStore(argv[1]);
    std::printf("x-coredata://C0FFEE00-3333-4D5E-8F90-CURRENT00013/ICNote/p%lld\n",
                static_cast<long long>(store.hugeNotePK));
    return 0;
}
