#include <cstdio>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: notes_floor HOME\n");
        return 2;
    }
    const unsigned long long bytes = olvex::bench::floorKernel(
        std::string(argv[1]) + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite");
    std::printf("%llu\n", bytes);
    return 0;
}
