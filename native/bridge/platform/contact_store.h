#pragma once

#include <functional>
#include <string>
#include <vector>

namespace olvex::platform {

// One contact as an enumeration gives it.
struct ContactCard {
    std::string identifier;
    std::string fullName;  // as the platform's name formatter writes it; may be empty
    std::vector<std::string> emails;
    std::vector<std::string> phoneNumbers;  // as stored, unnormalised
};

// The process-wide contact store (the Contacts framework's CNContactStore).
class ContactStore {
  public:
    virtual ~ContactStore() = default;
    // Visits every contact once; the visitor returns false to stop early.
    virtual void enumerateContacts(const std::function<bool(const ContactCard&)>& visit) = 0;
};

}  // namespace olvex::platform
