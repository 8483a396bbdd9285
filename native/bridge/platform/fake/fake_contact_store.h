#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/contact_store.h"

namespace olvex::fake {

// A contact store held in memory. Lookups match as the framework does, in a simple form: a
// name when a name part starts with it (ASCII case ignored), an email address exactly (ASCII
// case ignored), a phone number when the digits are the same. Every fetch is recorded, and a
// fetch returns only what its keys ask for.
class FakeContactStore : public platform::ContactStore {
  public:
    std::vector<platform::Contact> unifiedContactsMatching(
        const platform::ContactPredicate& predicate, const std::vector<platform::ContactKey>& keys,
        size_t most = SIZE_MAX) override;
    platform::Contact unifiedContactWithIdentifier(
        const std::string& identifier, const std::vector<platform::ContactKey>& keys) override;
    void enumerateContacts(const std::vector<platform::ContactKey>& keys,
                           const std::function<bool(const platform::Contact&)>& visit) override;

    // The parts that are not empty joined by spaces, else the organization for a company.
    std::optional<std::string> fullName(const platform::Contact& contact) override;
    // Street, "postcode city", country: the lines that are not empty.
    std::string mailingAddress(const platform::PostalAddress& address) override;
    // "_$!<Home>!$_" gives "home"; other labels are shown as stored; `hiddenLabels` give "".
    std::string localizedLabel(const std::string& label) override;

    std::vector<platform::Contact> contacts;
    std::vector<std::string> hiddenLabels;
    // When set, every fetch throws it.
    std::optional<platform::ContactStoreError> error;
    // When set, an enumeration fails after visiting this many contacts.
    std::optional<size_t> enumerationFailsAfter;

    std::vector<platform::ContactPredicate> predicates;   // every query, in order
    std::vector<size_t> mosts;                            // the most each query asked for
    std::vector<std::vector<platform::ContactKey>> keys;  // the keys of every fetch, in order
    int enumerations = 0;
};

// A person with a given and a family name, for tests of the lookups.
platform::Contact person(const std::string& identifier, const std::string& given,
                         const std::string& family, std::vector<std::string> emails = {},
                         std::vector<std::string> phones = {});

}  // namespace olvex::fake
