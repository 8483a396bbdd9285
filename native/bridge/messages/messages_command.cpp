#include "messages/messages_command.h"

#include "frame/failure.h"

namespace olvex {

Json runMessages(PlatformContext&, const std::string&, const Arguments&,
                 const std::optional<AppModes>&) {
    throw Failure{"failed", "The messages command is not available in this build yet."};
}

}  // namespace olvex
