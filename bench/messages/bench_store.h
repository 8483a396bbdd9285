#pragma once

#include <cstdint>
#include <string>

namespace olvex::bench {

// The benchmark store: `messages` messages (200,000 unless asked) in 2,000 chats, five minutes
// apart on average; one chat, the long conversation, holds 5/16 of them (a million in a store
// of 3.2 million). A third of the texts are only in the attributed body; "quokka" occurs in one
// message in 33,333, spread over the store.
struct BenchStore {
    int64_t messages = 0;
    int64_t chats = 0;
    int64_t headRowId = 0;
    std::string longChatRef;  // the chat_ref of the long conversation
};
BenchStore writeBenchStore(const std::string& home, int64_t messages = 200'000);

// The floor of a search on the reference statement: steps it over at most 50,000 rows, reads
// the same columns and decodes every text, nothing else. Gives the number of text bytes decoded.
uint64_t searchFloorKernel(const std::string& dbPath);

}  // namespace olvex::bench
