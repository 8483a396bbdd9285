#include "platform/linux/address_book/vcard_contact_store.h"

#include <fcntl.h>
#include <malloc.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>

#include "frame/text.h"
#include "platform/linux/address_book/contact_formatters.h"
#include "platform/linux/address_book/phone_matcher.h"
#include "platform/linux/address_book/vcard_contact.h"
#include "platform/linux/address_book/vcard_reader.h"
#include "platform/linux/item_cache/screening.h"
#include "platform/linux/vdir/collections.h"
#include "platform/linux/vdir/parallel_reader.h"
#include "platform/profile.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

// Files up to this size are turned into contacts on the reader threads. A larger one is read
// on the calling thread when its turn comes and turned into contacts one card at a time as they
// are visited, so that a search holds one large file and one of its cards at a time.
constexpr size_t kMostBytesParsedAhead = 256u << 10;

// Hands each contact of a file to visit, with its identifier filled in; false once visit
// returns false.
bool forEachContactOfFile(std::string_view text, const std::string& fileName,
                          const std::function<bool(Contact&)>& visit,
                          const VCardPropertyFilter& keep = {}) {
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    int withoutUid = 0;
    return forEachVCard(
        text,
        [&](const VCard& card) {
            std::string fallback = stem;
            bool hasUid = std::any_of(
                card.properties.begin(), card.properties.end(),
                [](const VCardProperty& p) { return p.name == "UID" && !p.value.empty(); });
            if (!hasUid && ++withoutUid > 1) {
                fallback += '#';
                fallback += std::to_string(withoutUid);
            }
            Contact contact = contactFromVCard(card, fallback);
            return visit(contact);
        },
        keep);
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The contacts made of a file hold about this many times its bytes.
constexpr size_t kContactBytesPerFileByte = 12;

// What a search needs of a card, kept as the summary of its file: the name parts folded for the
// name lookup, the email addresses, and the phone numbers with the country codes of the
// addresses, which place a national number.
struct CardSketch {
    std::vector<std::string_view> nameParts, emails, phones, countries;
};

std::vector<std::string> foldedNameParts(const Contact& contact) {
    std::vector<std::string> parts;
    for (const std::string* part : {&contact.givenName, &contact.middleName, &contact.familyName,
                                    &contact.nickname, &contact.organizationName}) {
        if (!part->empty()) parts.push_back(foldedForSearch(*part));
    }
    return parts;
}

// "C2", then per card its four lists, each after its length.
constexpr std::string_view kSketchTag = "C2";

void appendList(std::string& out, const std::vector<std::string>& values) {
    appendField(out, std::to_string(values.size()));
    for (const auto& value : values) appendField(out, value);
}

// One card's part of a summary, which begins with the tag.
void appendSketch(std::string& out, const Contact& contact) {
    appendList(out, foldedNameParts(contact));
    std::vector<std::string> values;
    for (const auto& e : contact.emailAddresses) values.push_back(e.value);
    appendList(out, values);
    values.clear();
    for (const auto& p : contact.phoneNumbers) values.push_back(p.value);
    appendList(out, values);
    values.clear();
    // Only a country code places a number; a card of a million addresses has few.
    for (const auto& a : contact.postalAddresses) {
        if (!a.value.isoCountryCode.empty()) values.push_back(a.value.isoCountryCode);
    }
    appendList(out, values);
}

std::string summaryOf(const std::vector<Contact>& contacts) {
    std::string out;
    appendField(out, kSketchTag);
    for (const auto& contact : contacts) appendSketch(out, contact);
    return out;
}

// Hands the sketches of a summary to visit one at a time, viewing it, until visit returns
// false; false then, true at the end, and absent when the summary is damaged or of another
// layout (found out only where it is read: a summary of a large file holds a hundred thousand
// cards, which are never all held at once).
std::optional<bool> forEachSketch(std::string_view summary,
                                  const std::function<bool(const CardSketch&)>& visit) {
    auto tag = takeField(summary);
    if (!tag || *tag != kSketchTag) return std::nullopt;
    CardSketch sketch;
    while (!summary.empty()) {
        for (auto* list : {&sketch.nameParts, &sketch.emails, &sketch.phones, &sketch.countries}) {
            auto count = takeField(summary);
            if (!count) return std::nullopt;
            size_t n = 0;
            auto [end, error] = std::from_chars(count->data(), count->data() + count->size(), n);
            // Each field takes two bytes at least.
            if (error != std::errc() || end != count->data() + count->size() ||
                n > summary.size() / 2) {
                return std::nullopt;
            }
            list->clear();
            for (size_t i = 0; i < n; ++i) {
                auto field = takeField(summary);
                if (!field) return std::nullopt;
                list->push_back(*field);
            }
        }
        if (!visit(sketch)) return false;
    }
    return true;
}

// What a reader thread makes of one file: the contacts of a small file; a large one is left
// for later.
struct ReadFile {
    vdir::ItemFile::State state;
    std::vector<Contact> contacts;
    size_t bytes = 0;                                        // what the contacts hold, roughly
    std::optional<std::pair<FileStamp, std::string>> fresh;  // its summary, to be kept
    std::vector<bool> wanted;  // per contact, when the screen has tested them already
};

}  // namespace

// A search's look at each file before reading it: a file whose kept summary shows no card the
// search wants is skipped unread; the files read leave their summaries. `wanted` runs on the
// reader threads.
struct VCardContactStore::Screen {
    SummaryCache& summaries;
    std::function<bool(const CardSketch&)> wanted;
    Screening screening;

    // What a file's summary says of it: wanted when a card of it is, unknown when the summary
    // is damaged.
    Look look(std::string_view summary) const {
        auto none =
            forEachSketch(summary, [&](const CardSketch& c) { return wanted && !wanted(c); });
        if (!none) return Look::unknown;
        return *none && wanted ? Look::skipped : Look::wanted;
    }
    // The summary of a file just read, and which of its cards are wanted; none for a file too
    // new to be summarised.
    void summarise(const vdir::ItemFile& file, const std::vector<Contact>& contacts,
                   std::optional<std::pair<FileStamp, std::string>>& fresh,
                   std::vector<bool>& wantedCards) const {
        auto stamp = stampFrom(file.info);
        if (!stamp || !SummaryCache::settled(*stamp, screening.statTime)) return;
        std::string summary = summaryOf(contacts);
        if (wanted) {
            forEachSketch(summary, [&](const CardSketch& sketch) {
                wantedCards.push_back(wanted(sketch));
                return true;
            });
        }
        fresh.emplace(*stamp, std::move(summary));
    }
};

namespace {

template <class Screen>
ReadFile readCardFile(const std::string& path, const Screen* screen, bool summarise,
                      const VCardPropertyFilter& keep) {
    auto file = vdir::readItemFile(path, kMostBytesParsedAhead);
    ReadFile read{file.state, {}, file.text.size() * kContactBytesPerFileByte, {}, {}};
    if (file.state != vdir::ItemFile::State::read) return read;
    forEachContactOfFile(
        file.text, fileNameOf(path),
        [&](Contact& contact) {
            read.contacts.push_back(std::move(contact));
            return true;
        },
        keep);
    if (screen && summarise) screen->summarise(file, read.contacts, read.fresh, read.wanted);
    return read;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    const bool ascii = std::all_of(a.begin(), a.end(), [](char c) { return !(c & 0x80); }) &&
                       std::all_of(b.begin(), b.end(), [](char c) { return !(c & 0x80); });
    if (ascii) return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b),
                                                       U_FOLD_CASE_DEFAULT) == 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

VCardContactStore::VCardContactStore(std::filesystem::path profileRoot,
                                     SummaryCache::WallClock clock)
    : root_(std::move(profileRoot)),
      summaries_(cachesFolder(root_) / "contact-summaries.sqlite", std::move(clock)) {
    // glibc raises its mmap threshold to the size of each large block freed (up to 32 MiB), and
    // blocks below it then come from a heap whose top is seldom given back: after the text of
    // one large card file, the next file and the summaries would stay in memory beside it. A
    // fixed threshold keeps every large block mapped and returned when it is freed.
    static const bool tuned = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)tuned;
}

std::filesystem::path VCardContactStore::addressBook() const {
    return addressBookFolder(root_);
}

void VCardContactStore::followChanges() {
    if (watch_) return;
    watch_ = std::make_unique<FolderWatch>();
    known_ = std::make_unique<KnownStamps>(*watch_);
    listings_.use(watch_.get());
}

void VCardContactStore::forEachContact(const std::function<bool(Contact&)>& visit,
                                       const VCardPropertyFilter& keep, Screen* screen) {
    listings_.refresh();
    const std::string book = addressBook().string();
    const int bookFd = ::open(book.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bookFd < 0) {
        // No address book yet is an empty one, as on a Mac that never had a contact.
        if (errno == ENOENT || errno == ENOTDIR) return;
        throw ContactStoreError(
            100, "The address book at " + book + " cannot be read: " + std::strerror(errno) + ".");
    }
    ::close(bookFd);
    // The paths are the listing's, which lasts for the call.
    std::vector<std::reference_wrapper<const std::string>> files;
    std::vector<fs::path> folders;
    for (const auto& folder : listings_.accountItems(addressBook(), ".vcf")) {
        folders.push_back(folder.path);
        files.insert(files.end(), folder.items.begin(), folder.items.end());
    }
    // The files to read: all of them, or those the screen does not rule out.
    std::vector<size_t> toRead;
    if (screen) {
        screen->screening = screenFiles(
            screen->summaries, files.size(),
            [&](size_t i) -> const std::string& { return files[i]; }, folders,
            [&](size_t, std::string_view summary) { return screen->look(summary); }, known_.get());
        for (size_t i = 0; i < files.size(); ++i) {
            if (screen->screening.looks[i] != Look::skipped) toRead.push_back(i);
        }
    } else {
        toRead.resize(files.size());
        for (size_t i = 0; i < files.size(); ++i) toRead[i] = i;
    }
    auto unknown = [&](size_t i) { return screen && screen->screening.looks[i] == Look::unknown; };
    // A large file, read on this thread when its turn comes and handed on card by card, its
    // summary made card by card too: one of its cards at a time is held.
    auto visitLarge = [&](size_t i, const vdir::ItemFile& file) {
        auto stamp = stampFrom(file.info);
        const bool summarise =
            unknown(i) && stamp && SummaryCache::settled(*stamp, screen->screening.statTime);
        std::string summary;
        if (summarise) appendField(summary, kSketchTag);
        bool more = forEachContactOfFile(
            file.text, fileNameOf(files[i]),
            [&](Contact& contact) {
                if (summarise) appendSketch(summary, contact);
                return visit(contact);
            },
            keep);
        if (more && summarise)
            screen->summaries.keep(files[i], *stamp, std::move(summary),
                                   screen->screening.statTime);
        return more;
    };
    vdir::readInOrder(
        toRead.size(),
        [&](size_t k) { return readCardFile(files[toRead[k]], screen, unknown(toRead[k]), keep); },
        [](const ReadFile& read) { return read.bytes; },
        [&](size_t k, ReadFile& read) {
            using State = vdir::ItemFile::State;
            const size_t i = toRead[k];
            if (read.state == State::later) {
                auto file = vdir::readItemFile(files[i]);
                if (file.state == State::read) return visitLarge(i, file);
                read.state = file.state;
            }
            if (read.state == State::tooLarge)
                throw ContactStoreError(100, vdir::tooLargeMessage(files[i].get()));
            if (read.fresh) {
                screen->summaries.keep(files[i], read.fresh->first, std::move(read.fresh->second),
                                       screen->screening.statTime);
            }
            for (size_t c = 0; c < read.contacts.size(); ++c) {
                // What the screen has ruled out the caller would pass over.
                if (c < read.wanted.size() && !read.wanted[c]) continue;
                if (!visit(read.contacts[c])) return false;
            }
            return true;
        });
    if (screen) screen->summaries.flush();
}

const std::string& VCardContactStore::region() {
    if (!region_) region_ = defaultPhoneRegion();
    return *region_;
}

std::vector<Contact> VCardContactStore::unifiedContactsMatching(const ContactPredicate& predicate,
                                                                const std::vector<ContactKey>& keys,
                                                                size_t most) {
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
            phone = std::make_unique<PhoneMatcher>(predicate.text, localePhoneRegion());
            wanted = [&phone](const Contact& c) { return phone->matchesAnyNumberOf(c); };
            break;
    }
    // Files are ruled out by their summaries.
    Screen screen{summaries_, {}, {}};
    switch (predicate.kind) {
        case ContactPredicateKind::matchingName:
            screen.wanted = [&words](const CardSketch& c) {
                return namePartsMatch(c.nameParts, words);
            };
            break;
        case ContactPredicateKind::matchingEmailAddress:
            screen.wanted = [&predicate](const CardSketch& c) {
                return std::any_of(c.emails.begin(), c.emails.end(), [&](std::string_view e) {
                    return equalIgnoringCase(e, predicate.text);
                });
            };
            break;
        case ContactPredicateKind::matchingPhoneNumber:
            screen.wanted = [&phone](const CardSketch& c) {
                return phone->matchesAnyOf(
                    c.phones, [&] { return phoneRegionOfCard(c.phones, c.countries); });
            };
            break;
    }
    // Every lookup, and the summaries, read the emails and numbers whatever the keys.
    std::vector<ContactKey> read = keys;
    read.insert(read.end(), {ContactKey::emailAddresses, ContactKey::phoneNumbers});
    std::vector<Contact> found;
    forEachContact(
        [&](Contact& contact) {
            if (wanted(contact)) {
                keepOnlyKeys(contact, keys);
                found.push_back(std::move(contact));
            }
            return found.size() < most;
        },
        vCardPropertiesFor(read), &screen);
    return found;
}

std::optional<Contact> VCardContactStore::contactInFileNamedAfter(
    const std::string& identifier) const {
    if (identifier.empty() || identifier.front() == '.' || identifier.size() > 200 ||
        identifier.find('/') != std::string::npos || identifier.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string fileName = identifier + ".vcf";
    auto cardIn = [&](const fs::path& folder) -> std::optional<Contact> {
        auto file = vdir::readItemFile(folder / fileName);
        if (file.state != vdir::ItemFile::State::read) return std::nullopt;  // the scan tells
        std::optional<Contact> found;
        forEachContactOfFile(file.text, fileName, [&](Contact& contact) {
            if (contact.identifier == identifier) found = std::move(contact);
            return !found;
        });
        return found;
    };
    // The accounts' own folders first: finding the collection folders inside an account means
    // listing every file of it.
    std::vector<fs::path> accounts;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(addressBook(), error)) {
        if (entry.path().filename().string().front() != '.') accounts.push_back(entry.path());
    }
    std::sort(accounts.begin(), accounts.end());
    for (const auto& account : accounts) {
        if (auto found = cardIn(account)) return found;
    }
    for (const auto& folder : vdir::scanAccountFolders(addressBook(), ".vcf")) {
        if (std::find(accounts.begin(), accounts.end(), folder) != accounts.end()) continue;
        if (auto found = cardIn(folder)) return found;
    }
    return std::nullopt;
}

Contact VCardContactStore::unifiedContactWithIdentifier(const std::string& identifier,
                                                        const std::vector<ContactKey>& keys) {
    // The files we and other vdir clients write are named after the UID: look there first.
    std::optional<Contact> found = contactInFileNamedAfter(identifier);
    if (!found) {
        forEachContact(
            [&](Contact& contact) {
                if (contact.identifier != identifier) return true;
                found = std::move(contact);
                return false;
            },
            vCardPropertiesFor(keys));
    }
    if (!found) {
        throw ContactStoreError(kContactRecordDoesNotExist,
                                "The contact " + identifier + " does not exist.");
    }
    keepOnlyKeys(*found, keys);
    return *found;
}

void VCardContactStore::enumerateContacts(const std::vector<ContactKey>& keys,
                                          const std::function<bool(const Contact&)>& visit) {
    forEachContact(
        [&](Contact& contact) {
            keepOnlyKeys(contact, keys);
            return visit(contact);
        },
        vCardPropertiesFor(keys));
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
    const std::vector<std::string> parts = foldedNameParts(contact);
    return namePartsMatch(std::vector<std::string_view>(parts.begin(), parts.end()), foldedWords);
}

bool namePartsMatch(const std::vector<std::string_view>& parts,
                    const std::vector<std::string>& foldedWords) {
    if (foldedWords.empty()) return false;
    auto startsSomeWord = [&parts](const std::string& word) {
        for (const auto& part : parts) {
            for (size_t at = 0; at < part.size();) {
                if (startsWith(part.substr(at), word)) return true;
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
