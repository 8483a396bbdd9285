#include "contacts/contacts_command.h"

#include "frame/failure.h"

namespace olvex {
namespace {

// The Contacts-backed command is not built yet; it says so honestly.
[[noreturn]] void contactsNotBuilt() {
    throw Failure{"failed", "The contacts command is not available in this build yet."};
}

}  // namespace

Json contactsSearch(PlatformContext&, const Arguments&) {
    contactsNotBuilt();
}
Json contactsGet(PlatformContext&, const Arguments&) {
    contactsNotBuilt();
}

Json runContacts(PlatformContext& context, const std::string& verb, const Arguments& args) {
    if (verb == "search") return contactsSearch(context, args);
    if (verb == "get") return contactsGet(context, args);
    throw usageFailure("Unknown contacts verb " + verb + ".");
}

}  // namespace olvex
