#include "messages/messages_command.h"

#include "frame/failure.h"
#include "messages/messages_handlers.h"

namespace olvex {

Json runMessages(PlatformContext& context, const std::string& verb, const Arguments& args,
                 const std::optional<AppModes>& modes) {
    if (verb == "chats") return messagesChats(context, args, modes);
    if (verb == "read") return messagesRead(context, args, modes);
    if (verb == "search") return messagesSearch(context, args, modes);
    if (verb == "since") return messagesSince(context, args, modes);
    if (verb == "send") return messagesSend(context, args);
    throw usageFailure("Unknown messages verb " + verb + ".");
}

}  // namespace olvex
