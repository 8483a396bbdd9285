#include "contacts/contacts_command.h"

#include "frame/failure.h"

namespace olvex {

// The Contacts-backed command is not built yet; it says so honestly.
Json runContacts(PlatformContext&, const std::string&, const Arguments&) {
    throw Failure{"failed", "The contacts command is not available in this build yet."};
}

}  // namespace olvex
