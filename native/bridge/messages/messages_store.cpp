/*
 * Opens the message database read-only and supplies two helpers shared by the handlers: numbered
 * SQL placeholders and the group-chat test.
 */
#include "messages/messages_handlers.h"
#include "platform/profile.h"

namespace olvex {

Database openMessagesStore(PlatformContext& context) {
    return openReadOnlySQLite(context.privacy, platform::messagesDbPath(context.home),
                              "Apple Messages", context.clock);
}

// Turns 3 into "?3", SQLite's numbered placeholder.
std::string parameter(size_t number) {
    std::string text = std::to_string(number);
    text.insert(text.begin(), '?');
    return text;
}

// An absent style compares unequal to 43, so the guid then decides alone.
bool isGroupReference(std::optional<int64_t> style, const std::optional<std::string>& guid) {
    return style == 43 || (guid && guid->find(";+;") != std::string::npos);
}

}  // namespace olvex
