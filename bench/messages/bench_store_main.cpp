#include <cstdio>
#include <cstdlib>

#include "bench_store.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: messages_bench_store HOME [MESSAGES]\n");
        return 2;
    }
    const long long messages = argc == 3 ? std::atoll(argv[2]) : 200'000;
    if (messages <= 0) {
        std::fprintf(stderr, "messages_bench_store: MESSAGES must be a positive number\n");
        return 2;
    }
    const auto store = olvex::bench::writeBenchStore(argv[1], messages);
    std::printf("%lld %s\n", static_cast<long long>(store.headRowId), store.longChatRef.c_str());
    return 0;
}
