#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contact_store.h"
#include "platform/linux/address_book/vcard_reader.h"
#include "platform/linux/item_cache/known_stamps.h"
#include "platform/linux/item_cache/summary_cache.h"
#include "platform/linux/watch/watched_listings.h"

namespace olvex::platform {

// Contacts kept as vCards below the profile root, in vdir collections as vdirsyncer and khard
// keep them: Library/Application Support/AddressBook/<account>/<name>.vcf, or in a collection
// folder of the account, <account>/<collection>/<name>.vcf. Accounts and files are read in name
// order (an account's own files before its collections'), the cards of a file in their order; a
// card's identifier is its UID, else the file name without .vcf (with "#2", "#3", ... for
// further cards of that file). Every call reads the files afresh (on a few threads of the
// store's own), and hands the contacts on in that order on the calling thread, holding beside
// what the caller keeps a few megabytes read ahead and one large file at a time; making the
// store reads nothing. A file larger than the vdir bound fails the call with a message naming
// it.
// A search skips, unread, the files whose summary
// (Library/Caches/olvex-apple/contact-summaries.sqlite, and in memory for the life of the store)
// shows no card it wants while the file's stamp holds. A lookup by identifier reads the file
// named after it first (as vdir clients name their files), and every file only when that one
// does not hold the card.
class VCardContactStore : public ContactStore {
  public:
    // `clock` is the wall clock file times are compared with (tests move it).
    explicit VCardContactStore(std::filesystem::path profileRoot,
                               SummaryCache::WallClock clock = {});

    std::vector<Contact> unifiedContactsMatching(const ContactPredicate& predicate,
                                                 const std::vector<ContactKey>& keys,
                                                 size_t most = SIZE_MAX) override;
    Contact unifiedContactWithIdentifier(const std::string& identifier,
                                         const std::vector<ContactKey>& keys) override;
    void enumerateContacts(const std::vector<ContactKey>& keys,
                           const std::function<bool(const Contact&)>& visit) override;
    // From now on the address book's folders are watched: a search of an unchanged book lists
    // and stats none of them.
    void followChanges() override;

    std::optional<std::string> fullName(const Contact& contact) override;
    std::string mailingAddress(const PostalAddress& address) override;
    std::string localizedLabel(const std::string& label) override;

    // The folder that holds the accounts.
    std::filesystem::path addressBook() const;

  private:
    struct Screen;
    // Visits every card of every account until `visit` returns false, each read with the
    // properties `keep` keeps; with a screen, only the cards of the files it does not rule out.
    void forEachContact(const std::function<bool(Contact&)>& visit, const VCardPropertyFilter& keep,
                        Screen* screen = nullptr);
    const std::string& region();
    // The card of that identifier in a file named after it (<identifier>.vcf) in some account.
    std::optional<Contact> contactInFileNamedAfter(const std::string& identifier) const;

    std::filesystem::path root_;
    std::optional<std::string> region_;  // worked out on first use
    SummaryCache summaries_;             // of the card files, for searches
    std::unique_ptr<FolderWatch> watch_;
    WatchedListings listings_;
    std::unique_ptr<KnownStamps> known_;
};

// The name lookup: true when every word of the query starts a name part (given, middle,
// family, nickname, organization) or a word inside one, compared without regard to case and
// diacritics.
bool contactMatchesName(const Contact& contact, const std::vector<std::string>& foldedWords);
// The same on a contact's name parts already folded.
bool namePartsMatch(const std::vector<std::string_view>& parts,
                    const std::vector<std::string>& foldedWords);
// The query's words, folded for the comparison above.
std::vector<std::string> foldedNameWords(const std::string& query);

// The email lookup: some address equals the query without regard to case.
bool contactMatchesEmail(const Contact& contact, const std::string& query);

}  // namespace olvex::platform
