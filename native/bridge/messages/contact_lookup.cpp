#include "messages/contact_lookup.h"

#include "frame/text.h"

namespace olvex {
namespace {

constexpr int kContactsAuthorized = 3;

std::string lastTen(const std::string& digits, size_t count) {
    // `digits` holds whole UTF-8 characters; take the last ten characters, not bytes.
    size_t at = digits.size();
    for (size_t seen = 0; seen < count && at > 0;) {
        --at;
        if ((static_cast<uint8_t>(digits[at]) & 0xC0) != 0x80) ++seen;
    }
    return digits.substr(at);
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

bool PassiveContactLookup::shouldLoad(const std::optional<AppModes>& modes) {
    if (!modes) return true;
    const auto entry = modes->find("contacts");
    return entry != modes->end() && entry->second != AppMode::off;
}

PassiveContactLookup PassiveContactLookup::loadIfAuthorized(const std::optional<AppModes>& modes,
                                                            platform::Privacy& privacy,
                                                            platform::ContactStore& contacts) {
    PassiveContactLookup lookup;
    if (!shouldLoad(modes)) return lookup;
    if (privacy.authorizationStatus(platform::ProtectedService::contacts) != kContactsAuthorized) {
        return lookup;
    }
    using platform::ContactKey;
    static const std::vector<ContactKey> keys = {
        ContactKey::fullNameFormatter, ContactKey::emailAddresses, ContactKey::phoneNumbers};
    NamedHandles named;
    try {
        contacts.enumerateContacts(keys, [&](const platform::Contact& contact) {
            named.fullName = contacts.fullName(contact).value_or("");
            named.emails.clear();
            for (const auto& email : contact.emailAddresses) named.emails.push_back(email.value);
            named.phoneNumbers.clear();
            for (const auto& phone : contact.phoneNumbers)
                named.phoneNumbers.push_back(phone.value);
            lookup.add(named);
            return true;
        });
    } catch (const platform::ContactStoreError&) {
        // Names are a courtesy: what was gathered before the store failed is kept.
    }
    return lookup;
}

void PassiveContactLookup::add(const NamedHandles& card) {
    if (card.fullName.empty()) return;
    for (const auto& email : card.emails) {
        std::string key = lowercased(trimWhitespace(email));
        if (!key.empty()) byEmail.emplace(std::move(key), card.fullName);
    }
    for (const auto& phone : card.phoneNumbers) {
        std::string digits = numericCharacters(phone);
        if (digits.empty()) continue;
        if (characterCount(digits) >= 10)
            byLast10Digits.emplace(lastTen(digits, 10), card.fullName);
        byPhoneDigits.emplace(std::move(digits), card.fullName);
    }
}

std::optional<std::string> PassiveContactLookup::name(
    const std::optional<std::string>& handle) const {
    if (!handle) return std::nullopt;
    const std::string trimmed(trimWhitespace(*handle));
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find('@') != std::string::npos) {
        const auto found = byEmail.find(lowercased(trimmed));
        if (found == byEmail.end()) return std::nullopt;
        return found->second;
    }
    const std::string digits = numericCharacters(trimmed);
    if (digits.empty()) return std::nullopt;
    if (const auto found = byPhoneDigits.find(digits); found != byPhoneDigits.end()) {
        return found->second;
    }
    if (characterCount(digits) < 10) return std::nullopt;
    const auto found = byLast10Digits.find(lastTen(digits, 10));
    if (found == byLast10Digits.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> chatParticipants(const Database& db, int64_t chatRowId) {
    static const std::string sql =
        "SELECT h.id\n"
        "FROM chat_handle_join chj\n"
        "JOIN handle h ON h.ROWID = chj.handle_id\n"
        "WHERE chj.chat_id = ?1\n"
        "ORDER BY h.ROWID ASC;";
    Statement statement = prepareStmt(db, sql);
    bindInt64(statement, 1, chatRowId);
    std::vector<std::string> handles;
    while (stepStmt(db, statement)) {
        auto handle = colText(statement, 0);
        if (handle && !handle->empty()) handles.push_back(std::move(*handle));
    }
    return handles;
}

std::string resolveChatDisplayName(const std::optional<std::string>& displayName,
                                   const std::optional<std::string>& chatIdentifier,
                                   const std::vector<std::string>& handles,
                                   const PassiveContactLookup& contacts) {
    if (displayName) {
        std::string trimmed(trimWhitespace(*displayName));
        if (!trimmed.empty()) return trimmed;
    }
    if (handles.empty()) {
        if (!chatIdentifier || chatIdentifier->empty()) return "";
        return contacts.name(chatIdentifier).value_or(*chatIdentifier);
    }
    std::string joined;
    for (const auto& handle : handles) {
        if (!joined.empty()) joined += ", ";
        joined += contacts.name(handle).value_or(handle);
    }
    return joined;
}

const std::string& ChatNameCache::name(int64_t chatRowId,
                                       const std::optional<std::string>& displayName,
                                       const std::optional<std::string>& chatIdentifier) {
    auto cached = names_.find(chatRowId);
    if (cached == names_.end()) {
        std::string resolved = resolveChatDisplayName(displayName, chatIdentifier,
                                                      chatParticipants(db_, chatRowId), contacts_);
        cached = names_.emplace(chatRowId, std::move(resolved)).first;
    }
    return cached->second;
}

}  // namespace olvex
