#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/modes.h"
#include "platform/contact_store.h"
#include "platform/privacy.h"
#include "stores/sqlite_readonly.h"

namespace olvex {

// One contact as the lookup sees it: the name to show and the handles that lead to it.
struct NamedHandles {
    std::string fullName;
    std::vector<std::string> emails;
    std::vector<std::string> phoneNumbers;
};

// Contact names by handle, built once per command from one enumeration of all contacts, and
// only when the user lets the assistant see contacts.
struct PassiveContactLookup {
    std::map<std::string, std::string> byEmail;         // trimmed, lower-cased address
    std::map<std::string, std::string> byPhoneDigits;   // all numeric characters
    std::map<std::string, std::string> byLast10Digits;  // last ten of at least ten

    // True without a modes map; with one, only when contacts has an entry that is not off.
    static bool shouldLoad(const std::optional<AppModes>& modes);
    // The filled lookup, or an empty one when switched off or Contacts is not authorised.
    // The authorisation status is only read, never requested.
    static PassiveContactLookup loadIfAuthorized(const std::optional<AppModes>& modes,
                                                 platform::Privacy& privacy,
                                                 platform::ContactStore& contacts);
    // Adds one contact (first one to claim a key keeps it); a contact without a name adds
    // nothing.
    void add(const NamedHandles& contact);

    std::optional<std::string> name(const std::optional<std::string>& handle) const;
};

// A chat's participant handles in handle row-id order.
std::vector<std::string> chatParticipants(const Database& db, int64_t chatRowId);

// The chat's name: its display name, else its participants' names, else its identifier.
std::string resolveChatDisplayName(const std::optional<std::string>& displayName,
                                   const std::optional<std::string>& chatIdentifier,
                                   const std::vector<std::string>& handles,
                                   const PassiveContactLookup& contacts);

// The names of the chats one command meets, each resolved (participants read) only once.
class ChatNameCache {
  public:
    ChatNameCache(const Database& db, const PassiveContactLookup& contacts)
        : db_(db), contacts_(contacts) {}
    const std::string& name(int64_t chatRowId, const std::optional<std::string>& displayName,
                            const std::optional<std::string>& chatIdentifier);

  private:
    const Database& db_;
    const PassiveContactLookup& contacts_;
    std::map<int64_t, std::string> names_;
};

}  // namespace olvex
