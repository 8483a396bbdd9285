#include "platform/linux/address_book/vcard_contact_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/fake/scoped_home.h"
#include "platform/linux/address_book/phone_matcher.h"

namespace olvex::platform {
namespace {

class VCardStoreTest : public ::testing::Test {
  protected:
    void write(const std::string& where, const std::string& text) {
        const auto path = store_.addressBook() / where;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string card(const std::string& body) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
    }
    std::vector<std::string> idsOf(ContactPredicateKind kind, const std::string& text) {
        std::vector<std::string> ids;
        for (const auto& c : store_.unifiedContactsMatching({kind, text}, allKeys()))
            ids.push_back(c.identifier);
        return ids;
    }
    static std::vector<ContactKey> allKeys() {
        return {ContactKey::fullNameFormatter, ContactKey::emailAddresses, ContactKey::phoneNumbers,
                ContactKey::organizationName, ContactKey::nickname};
    }

    fake::ScopedHome home_;
    VCardContactStore store_{home_.path()};
};

TEST_F(VCardStoreTest, ReadsAccountsInOrderAndSkipsWhatIsNotACard) {
    write("work/b.vcf", card("UID:b-uid\nN:Berg;Jonas;;;\n"));
    write("personal/two.vcf", card("N:Chen;Maya;;;\n") + card("N:Chen;Li;;;\n") +
                                  card("UID:u3\nN:Chen;Bo;;;\n") + card("N:Chen;Yu;;;\n"));
    write("personal/README.txt", "not a card");
    write("personal/broken.vcf", std::string("\0\xff\xfe garbage BEGIN", 17));
    write("personal/latin1.vcf", card("N:M\xfcller;J\xfcrgen;;;\n"));
    write("work/dir.vcf/inside.vcf", card("N:Hidden;In;;;\n"));
    write(".hidden/x.vcf", card("N:Hidden;Account;;;\n"));
    write("stray.vcf", card("N:Not;InAnAccount;;;\n"));
    const auto book = store_.addressBook();
    ASSERT_EQ(::mkfifo((book / "personal/fifo.vcf").c_str(), 0600), 0);  // must not block
    std::filesystem::create_symlink(book / "work/b.vcf", book / "personal/link.vcf");
    std::filesystem::create_symlink(book / "missing", book / "personal/dangling.vcf");

    std::vector<std::string> seen;
    store_.enumerateContacts({ContactKey::fullNameFormatter}, [&](const Contact& c) {
        seen.push_back(c.identifier + "=" + store_.fullName(c).value_or("-"));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"latin1=J\u00fcrgen M\u00fcller", "b-uid=Jonas Berg",
                                              "two=Maya Chen", "two#2=Li Chen", "u3=Bo Chen",
                                              "two#3=Yu Chen", "b-uid=Jonas Berg"}));

    int visits = 0;
    store_.enumerateContacts({}, [&](const Contact&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

TEST_F(VCardStoreTest, ManyFilesComeInFileOrder) {
    // Enough files for several readers and more than one batch.
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d", i);
        write(std::string("big/") + name + ".vcf", card("N:Person;" + std::string(name) + ";;;\n"));
        expected.push_back(name);
    }
    std::vector<std::string> seen;
    store_.enumerateContacts({ContactKey::fullNameFormatter}, [&](const Contact& c) {
        seen.push_back(c.givenName);
        return true;
    });
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(store_.unifiedContactWithIdentifier("01499", {}).identifier, "01499");
}

TEST_F(VCardStoreTest, NoAddressBookIsAnEmptyOne) {
    EXPECT_TRUE(idsOf(ContactPredicateKind::matchingName, "a").empty());
    int visits = 0;
    store_.enumerateContacts({}, [&](const Contact&) { return ++visits > 0; });
    EXPECT_EQ(visits, 0);
    try {
        store_.unifiedContactWithIdentifier("x", {});
        ADD_FAILURE();
    } catch (const ContactStoreError& error) {
        EXPECT_EQ(error.code(), kContactRecordDoesNotExist);
    }
}

TEST_F(VCardStoreTest, LooksUpByNameEmailAndPhone) {
    write("a/1.vcf", card("UID:1\nN:M\u00fcller;Anna;;;\nEMAIL:Anna.Mueller@Example.com\n"
                          "TEL:+1 415 555 0100\n"));
    write("a/2.vcf", card("UID:2\nN:Smith;John;Quincy;;\nNICKNAME:Jack\nTEL:(415) 555-0142\n"));
    write("a/3.vcf", card("UID:3\nN:Rivera;Joanna;;;\nORG:Jolly Roger Ltd\n"
                          "EMAIL:anna.mueller@example.com\n"));
    write("a/4.vcf", card("UID:4\nN:van der Berg;Piet;;;\nTEL:555-0199\n"));
    using K = ContactPredicateKind;
    struct Case {
        K kind;
        std::string query;
        std::vector<std::string> ids;
    } cases[] = {
        {K::matchingName, "muller", {"1"}},
        {K::matchingName, "M\u00dcLLER", {"1"}},
        {K::matchingName, "jo", {"2", "3"}},     // John and Joanna (and Jolly Roger's)
        {K::matchingName, "jack", {"2"}},        // the nickname
        {K::matchingName, "quin", {"2"}},        // the middle name
        {K::matchingName, "roger", {"3"}},       // a word inside the organization
        {K::matchingName, "john smith", {"2"}},  // every word starts some part
        {K::matchingName, "der", {"4"}},
        {K::matchingName, "ohn", {}},  // only starts count
        {K::matchingName, "  ", {}},
        {K::matchingEmailAddress, "ANNA.MUELLER@example.COM", {"1", "3"}},
        {K::matchingEmailAddress, "anna.mueller@example", {}},
        {K::matchingPhoneNumber, "4155550100", {"1"}},
        {K::matchingPhoneNumber, "+1 (415) 555-0142", {"2"}},
        {K::matchingPhoneNumber, "555 0199", {"4"}},
        {K::matchingPhoneNumber, "555 0100", {"1"}},  // a short national-number match
        {K::matchingPhoneNumber, "555 0101", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(c.kind, c.query), c.ids) << c.query;
}

// Sets the locale variables the phone region is read from, for one test.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* lcAll) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LC_ALL", lcAll, 1);
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

  private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_ADDRESS", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(VCardStoreTest, NationalNumbersFindTheirCardWhateverTheLocale) {
    write("a/berlin.vcf", card("UID:berlin\nN:Kern;Ada;;;\nTEL:+49 30 7654321\n"));
    // Its other number says where the national one is.
    write("a/munich.vcf", card("UID:munich\nN:Vogt;Ben;;;\nTEL:030 1112223\n"
                               "TEL;TYPE=CELL:+49 171 2345678\n"));
    // Its address does.
    write("a/hamburg.vcf", card("UID:hamburg\nN:Lutz;Cem;;;\nTEL:040 5556667\n"
                                "item1.ADR:;;Hauptstr. 1;Hamburg;;20095;Germany\n"
                                "item1.X-ABADR:de\n"));
    // Its address places its national number in Austria.
    write("a/vienna.vcf", card("UID:vienna\nN:Wolf;Dora;;;\nTEL:01 5556667\n"
                               "item1.ADR:;;Ring 1;Wien;;1010;Austria\nitem1.X-ABADR:at\n"));
    // A number the metadata calls invalid, and nothing on the card says where it is.
    write("a/fiction.vcf", card("UID:fiction\nN:Doe;Jan;;;\nTEL:(555) 010-2000\n"));
    struct Case {
        std::string query;
        std::vector<std::string> withoutRegion, inGermany;
    } cases[] = {
        {"030 7654321", {"berlin"}, {"berlin"}},
        {"(030) 765 43 21", {"berlin"}, {"berlin"}},
        {"+49 30 1112223", {"munich"}, {"munich"}},
        {"+49 40 5556667", {"hamburg"}, {"hamburg"}},
        {"+43 1 5556667", {"vienna"}, {}},  // in Germany, 01 5556667 is no Austrian number
        {"030 7654322", {}, {}},
        {"+43 40 5556667", {}, {}},         // the card says Hamburg
        {"+49 1 5556667", {}, {"vienna"}},  // the card says Vienna; the locale says Germany
        {"0171 2345678", {"munich"}, {"munich"}},
        {"+1 555-010-2000", {"fiction"}, {}},  // in Germany, (555) 010-2000 is a German number
        {"555-010-2000", {"fiction"}, {"fiction"}},
        {"+44 555 010 2000", {"fiction"}, {}},  // its digits, read where the query says
    };
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        ScopedLocale scoped(locale);
        for (const auto& c : cases) {
            EXPECT_EQ(idsOf(ContactPredicateKind::matchingPhoneNumber, c.query),
                      locale[0] == 'C' ? c.withoutRegion : c.inGermany)
                << c.query << " under " << locale;
        }
    }
}

TEST_F(VCardStoreTest, GetFetchesOnlyTheKeysAskedFor) {
    write("a/x.vcf", card("UID:x\nN:Lee;Ann;;;\nORG:Acme\nTITLE:Boss\nEMAIL:a@b\nTEL:1\n"
                          "BDAY:1990-05-17\nADR:;;Main St;Town;;1;\nURL:https://a.example\n"));
    const Contact all = store_.unifiedContactWithIdentifier(
        "x", {ContactKey::fullNameFormatter, ContactKey::jobTitle, ContactKey::birthday,
              ContactKey::postalAddresses, ContactKey::urlAddresses});
    EXPECT_EQ(all.givenName, "Ann");
    EXPECT_EQ(all.jobTitle, "Boss");
    EXPECT_TRUE(all.birthday);
    EXPECT_EQ(all.postalAddresses.size(), 1u);
    EXPECT_EQ(all.urlAddresses.size(), 1u);
    EXPECT_TRUE(all.emailAddresses.empty());
    EXPECT_TRUE(all.phoneNumbers.empty());
    const Contact some = store_.unifiedContactWithIdentifier("x", {ContactKey::emailAddresses});
    EXPECT_EQ(some.identifier, "x");
    EXPECT_TRUE(some.givenName.empty());
    EXPECT_TRUE(some.organizationName.empty());
    EXPECT_FALSE(some.birthday);
    EXPECT_EQ(some.emailAddresses.size(), 1u);
}

TEST_F(VCardStoreTest, GetReadsTheFileNamedAfterTheIdentifierFirstThenEveryFile) {
    write("a/other-name.vcf", card("UID:moved\nN:Lee;Ann;;;\n"));
    write("a/shared.vcf",
          card("UID:s1\nN:One;Card;;;\n") + card("N:Two;Card;;;\n") + card("N:Three;Card;;;\n"));
    write("a/wrong.vcf", card("UID:right\nN:Right;Card;;;\n"));
    write("b/named.vcf", card("UID:named\nN:Named;Card;;;\n"));
    write("a/twice.vcf", card("UID:dup\nN:Scanned;First;;;\n"));
    write("b/dup.vcf", card("UID:dup\nN:Named;Second;;;\n"));
    const struct {
        const char* id;
        const char* family;
    } cases[] = {
        {"named", "Named"},  // in its own file, in the second account
        {"moved", "Lee"},    // in a file of another name: found by reading every file
        {"shared", "Two"},   // no UID: the file's name, then its place in the file
        {"shared#2", "Three"}, {"right", "Right"},  // wrong.vcf holds "right", not "wrong"
        {"dup", "Named"},  // the file named after the UID wins, as calendar items do
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store_.unifiedContactWithIdentifier(c.id, allKeys()).familyName, c.family)
            << c.id;
    }
    for (const char* missing : {"wrong", "../a/named", "", "nobody"}) {
        EXPECT_THROW(store_.unifiedContactWithIdentifier(missing, allKeys()), ContactStoreError)
            << missing;
    }
}

TEST(PhoneMatcher, RegionFromTheLocaleName) {
    struct Case {
        std::string name, territory;
    } cases[] = {{"de_DE.UTF-8", "DE"},
                 {"en_GB", "GB"},
                 {"fr_ch.utf8@euro", "CH"},
                 {"C.UTF-8", ""},
                 {"POSIX", ""},
                 {"es_419.UTF-8", ""},
                 {"", ""},
                 {"de_", ""}};
    for (const auto& c : cases) EXPECT_EQ(territoryOfLocale(c.name), c.territory) << c.name;
}

TEST(PhoneMatcher, RegionOfTheLocaleOrNone) {
    struct Case {
        const char *lcAll, *region, *fallback;
    } cases[] = {{"de_DE.UTF-8", "DE", "DE"}, {"C.UTF-8", "", "US"}, {"POSIX", "", "US"}};
    for (const auto& c : cases) {
        ScopedLocale scoped(c.lcAll);
        EXPECT_EQ(localePhoneRegion(), c.region) << c.lcAll;
        EXPECT_EQ(defaultPhoneRegion(), c.fallback) << c.lcAll;
    }
}

// Where the locale names no region (""), a national number is read in the country of the other
// side's country code, or of the card ("card"); and only as a valid number of it.
TEST(PhoneMatcher, NationalNumbersWhereTheLocaleNamesNoRegion) {
    struct Case {
        std::string query, stored, region, card;
        bool match;
    } cases[] = {
        {"030 7654321", "+49 30 7654321", "", "", true},
        {"030 7654321", "+49 30 7654321", "DE", "", true},
        {"030 7654321", "+49 30 7654321", "US", "", false},  // a region named is kept
        {"030 7654321", "+49 30 7654322", "", "", false},
        {"030 7654321", "+43 30 7654321", "", "", false},  // no Austrian number
        {"+49 30 7654321", "030 7654321", "", "", true},
        {"+49 30 7654321", "030 7654321", "", "AT", false},  // the card says Austria
        {"030 7654321", "030 7654321", "", "", true},        // the same text, nothing else known
        {"030 7654321", "030/765 43 21", "", "DE", true},
        {"0171 2345678", "171 2345678", "", "DE", true},
        {"0171 2345678", "0172 2345678", "", "DE", false},
        {"7654321", "+49 30 7654321", "", "", true},  // a local number in the number's country
        {"7654321", "+49 30 7654321", "DE", "", true},
        {"7654321", "+49 30 7654322", "", "", false},
        {"415 555 0100", "+44 415 555 0100", "", "", false},  // no British number
        {"(212) 736-5000", "+1 212 736 5000", "", "", true},
        {"1 212 736 5000", "212-736-5000", "", "", true},  // read in the US, as ever
        {"+33 1 42 68 53 00", "01 42 68 53 00", "", "FR", true},
        {"+33 1 42 68 53 00", "01 42 68 53 00", "", "DE", false},
        // A national number whose digits are those the query gives with its country code is
        // that number, even where the metadata calls it no valid one (555 numbers).
        {"+1 555-010-2000", "(555) 010-2000", "", "", true},
        {"+1 555-010-2000", "1 555 010 2000", "", "", true},
        {"+1 555-010-2000", "\uff15\uff15\uff15 010 2000", "", "", true},
        {"+1 555-010-2000", "(555) 010-2000", "", "US", true},
        {"+1 555-010-2000", "(555) 010-2001", "", "", false},
        {"+1 555-010-2000", "(555) 010-2000", "", "DE", false},  // the card says Germany
        {"+1 555-010-2000", "+44 555 010 2000", "", "", false},
        {"+44 415 555 0100", "415 555 0100", "", "", true},
        {"+44 415 555 0100", "0415 555 0100", "", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneMatcher(c.query, c.region).matches(c.stored, c.card), c.match)
            << c.query << " / " << c.stored << " in " << c.region << ", card " << c.card;
    }
}

TEST(PhoneMatcher, SameNumberInAnotherFormUnderTheRegion) {
    struct Case {
        std::string query, stored, region;
        bool match;
    } cases[] = {
        {"+49 30 1234567", "030 1234567", "DE", true},
        {"030 1234567", "0049301234567", "DE", true},
        {"0049301234567", "+49 (30) 123-4567", "DE", true},
        {"030 1234567", "+49 30 1234568", "DE", false},
        {"030 1234567", "+49 30 1234567", "US", false},  // read in the US, 030 is no German number
        {"1234567", "+49 30 1234567", "DE", true},       // a short national-number match
        {"(415) 555-0100", "+1 415 555 0100", "US", true},
        {"415 555 0100", "+44 415 555 0100", "US", false},
        {"+1 415 555 0100", "not a number", "US", false},
        {"***", "***", "US", false},
        // Stored forms that are not plain numbers are always read in full.
        {"+1 415 555 0100", "+1 415 555 0100 ext. 7", "US", true},
        {"+1 415 555 0100", "\uff14\uff11\uff15 555 0100", "US", true},  // full-width digits
        {"1 800 356 9377", "1-800-FLOWERS", "US", true},
        {"+54 9 11 2345 6789", "011 15 2345-6789", "AR", true},  // Argentina's mobile prefix
        {"555", "+1 415 555 0100", "US", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneMatcher(c.query, c.region).matches(c.stored), c.match)
            << c.query << " / " << c.stored << " in " << c.region;
    }
}

}  // namespace
}  // namespace olvex::platform
