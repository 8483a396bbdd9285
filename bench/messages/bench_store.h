#pragma once

#include <cstdint>
#include <string>

namespace olvex::bench {

// The benchmark store: 200,000 messages in 2,000 chats, a third of the texts only in the
// attributed body; "quokka" occurs in exactly six messages spread over the store.
struct BenchStore {
    int64_t messages = 0;
    int64_t chats = 0;
    int64_t headRowId = 0;
};
BenchStore writeBenchStore(const std::string& home);

// The floor of a search: steps the search statement over at most 50,000 rows, reads the same
// columns and decodes every text, nothing else. Gives the number of text bytes decoded.
uint64_t searchFloorKernel(const std::string& dbPath);

}  // namespace olvex::bench
