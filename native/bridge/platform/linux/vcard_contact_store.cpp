#include "platform/linux/vcard_contact_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "frame/record.h"
#include "platform/linux/contact_formatters.h"
#include "platform/linux/phone_matcher.h"
#include "platform/linux/vcard_contact.h"
#include "platform/linux/vcard_reader.h"

namespace olvex::platform {
namespace {

// More than any address book file holds; a larger file is read up to here.
constexpr size_t kMostBytesPerFile = 32u << 20;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The names in a directory (hidden ones left out), sorted; empty when it cannot be opened.
std::vector<std::string> sortedNames(int dirFd, const std::function<bool(const char*)>& wanted) {
    std::vector<std::string> names;
    const int fd = ::dup(dirFd);
    if (fd < 0) return names;
    Dir dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWithVcf(const char* name) {
    const size_t length = std::strlen(name);
    return length > 4 && ::strcasecmp(name + length - 4, ".vcf") == 0;
}

// The bytes of a regular file (after symbolic links), at most kMostBytesPerFile; absent for
// anything else. Opening never blocks, on a FIFO neither.
std::optional<std::string> readRegularFile(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string content;
        content.resize(std::min<size_t>(static_cast<size_t>(info.st_size), kMostBytesPerFile));
        size_t filled = 0;
        while (filled < content.size()) {
            const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<size_t>(n);
        }
        content.resize(filled);
        bytes = std::move(content);
    }
    ::close(fd);
    return bytes;
}

int openDirectory(int atFd, const char* name) {
    return ::openat(atFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Calls `visit` for each card of one file, with its identifier filled in; false once a visit
// asked to stop.
bool visitFile(const std::string& text, const std::string& fileName,
               const std::function<bool(Contact&)>& visit) {
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    int withoutUid = 0;
    for (const VCard& card : readVCards(text)) {
        std::string fallback = stem;
        bool hasUid =
            std::any_of(card.properties.begin(), card.properties.end(),
                        [](const VCardProperty& p) { return p.name == "UID" && !p.value.empty(); });
        if (!hasUid && ++withoutUid > 1) fallback += "#" + std::to_string(withoutUid);
        Contact contact = contactFromVCard(card, fallback);
        if (!visit(contact)) return false;
    }
    return true;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    const bool ascii = std::all_of(a.begin(), a.end(), [](char c) { return !(c & 0x80); }) &&
                       std::all_of(b.begin(), b.end(), [](char c) { return !(c & 0x80); });
    if (ascii) return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b),
                                                       U_FOLD_CASE_DEFAULT) == 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

VCardContactStore::VCardContactStore(std::filesystem::path profileRoot)
    : root_(std::move(profileRoot)) {}

std::filesystem::path VCardContactStore::addressBook() const {
    return root_ / "Library" / "Application Support" / "AddressBook";
}

void VCardContactStore::forEachContact(const std::function<bool(Contact&)>& visit) const {
    const std::string book = addressBook().string();
    const int bookFd = ::open(book.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bookFd < 0) {
        // No address book yet is an empty one, as on a Mac that never had a contact.
        if (errno == ENOENT || errno == ENOTDIR) return;
        throw ContactStoreError(
            100, "The address book at " + book + " cannot be read: " + std::strerror(errno) + ".");
    }
    const std::vector<std::string> accounts = sortedNames(bookFd, [](const char*) { return true; });
    for (const auto& account : accounts) {
        const int accountFd = openDirectory(bookFd, account.c_str());
        if (accountFd < 0) continue;  // a file beside the accounts, or one we may not read
        bool goOn = true;
        for (const auto& file : sortedNames(accountFd, endsWithVcf)) {
            const auto text = readRegularFile(accountFd, file.c_str());
            if (text && !visitFile(*text, file, visit)) {
                goOn = false;
                break;
            }
        }
        ::close(accountFd);
        if (!goOn) break;
    }
    ::close(bookFd);
}

const std::string& VCardContactStore::region() {
    if (!region_) region_ = defaultPhoneRegion();
    return *region_;
}

std::vector<Contact> VCardContactStore::unifiedContactsMatching(
    const ContactPredicate& predicate, const std::vector<ContactKey>& keys) {
    std::function<bool(const Contact&)> wanted;
    std::vector<std::string> words;
    std::unique_ptr<PhoneMatcher> phone;
    switch (predicate.kind) {
        case ContactPredicateKind::matchingName:
            words = foldedNameWords(predicate.text);
            wanted = [&words](const Contact& c) { return contactMatchesName(c, words); };
            break;
        case ContactPredicateKind::matchingEmailAddress:
            wanted = [&predicate](const Contact& c) {
                return contactMatchesEmail(c, predicate.text);
            };
            break;
        case ContactPredicateKind::matchingPhoneNumber:
            phone = std::make_unique<PhoneMatcher>(predicate.text, region());
            wanted = [&phone](const Contact& c) {
                return std::any_of(
                    c.phoneNumbers.begin(), c.phoneNumbers.end(),
                    [&phone](const LabeledText& p) { return phone->matches(p.value); });
            };
            break;
    }
    std::vector<Contact> found;
    forEachContact([&](Contact& contact) {
        if (wanted(contact)) {
            keepOnlyKeys(contact, keys);
            found.push_back(std::move(contact));
        }
        return true;
    });
    return found;
}

Contact VCardContactStore::unifiedContactWithIdentifier(const std::string& identifier,
                                                        const std::vector<ContactKey>& keys) {
    std::optional<Contact> found;
    forEachContact([&](Contact& contact) {
        if (contact.identifier != identifier) return true;
        found = std::move(contact);
        return false;
    });
    if (!found) {
        throw ContactStoreError(kContactRecordDoesNotExist,
                                "The contact " + identifier + " does not exist.");
    }
    keepOnlyKeys(*found, keys);
    return *found;
}

void VCardContactStore::enumerateContacts(const std::vector<ContactKey>& keys,
                                          const std::function<bool(const Contact&)>& visit) {
    forEachContact([&](Contact& contact) {
        keepOnlyKeys(contact, keys);
        return visit(contact);
    });
}

std::optional<std::string> VCardContactStore::fullName(const Contact& contact) {
    return formatFullName(contact);
}

std::string VCardContactStore::mailingAddress(const PostalAddress& address) {
    return formatMailingAddress(address, region());
}

std::string VCardContactStore::localizedLabel(const std::string& label) {
    return localizedContactLabel(label);
}

std::vector<std::string> foldedNameWords(const std::string& query) {
    std::vector<std::string> words;
    const std::string folded = foldedForSearch(query);
    size_t at = 0;
    while (at < folded.size()) {
        const size_t end = std::min(folded.find(' ', at), folded.size());
        if (end > at) words.push_back(folded.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool contactMatchesName(const Contact& contact, const std::vector<std::string>& foldedWords) {
    if (foldedWords.empty()) return false;
    std::vector<std::string> parts;
    for (const std::string* part : {&contact.givenName, &contact.middleName, &contact.familyName,
                                    &contact.nickname, &contact.organizationName}) {
        if (!part->empty()) parts.push_back(foldedForSearch(*part));
    }
    auto startsSomeWord = [&parts](const std::string& word) {
        for (const auto& part : parts) {
            for (size_t at = 0; at < part.size();) {
                if (startsWith(std::string_view(part).substr(at), word)) return true;
                at = part.find(' ', at);
                if (at == std::string::npos) break;
                ++at;
            }
        }
        return false;
    };
    return std::all_of(foldedWords.begin(), foldedWords.end(), startsSomeWord);
}

bool contactMatchesEmail(const Contact& contact, const std::string& query) {
    return std::any_of(
        contact.emailAddresses.begin(), contact.emailAddresses.end(),
        [&query](const LabeledText& email) { return equalIgnoringCase(email.value, query); });
}

}  // namespace olvex::platform
