#include <cstdio>
#include <cstdlib>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: notes_bench_store HOME [NOTES]\n");
        return 2;
    }
    const int notes = argc == 3 ? std::atoi(argv[2]) : olvex::bench::kBenchNotes;
    if (notes <= 0) {
        std::fprintf(stderr, "notes_bench_store: NOTES must be a positive number\n");
        return 2;
    }
    const auto store = olvex::bench::writeBenchStore(argv[1], notes);
    std::printf("x-coredata://C0FFEE00-3333-4D5E-8F90-CURRENT00013/ICNote/p%lld\n",
                static_cast<long long>(store.hugeNotePK));
    return 0;
}
