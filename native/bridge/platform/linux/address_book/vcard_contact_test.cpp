#include "platform/linux/address_book/vcard_contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux/address_book/contact_formatters.h"
#include "platform/linux/address_book/phone_matcher.h"

namespace olvex::platform {
namespace {

Contact contactOf(const std::string& body, const std::string& fallback = "file") {
    const auto cards = readVCards("BEGIN:VCARD\n" + body + "END:VCARD\n");
    EXPECT_EQ(cards.size(), 1u);
    return contactFromVCard(cards.at(0), fallback);
}

// Everything a contact holds, as one text, for comparing two.
std::string describe(const Contact& c) {
    std::string out = c.identifier + "|" + std::to_string(static_cast<int>(c.contactType));
    for (const std::string* part :
         {&c.namePrefix, &c.givenName, &c.middleName, &c.familyName, &c.nameSuffix, &c.nickname,
          &c.organizationName, &c.departmentName, &c.jobTitle}) {
        out += "|" + *part;
    }
    for (const auto* list : {&c.emailAddresses, &c.phoneNumbers, &c.urlAddresses}) {
        out += "|";
        for (const auto& item : *list) out += item.label.value_or("-") + "=" + item.value + ";";
    }
    out += "|";
    for (const auto& a : c.postalAddresses) {
        out += a.label.value_or("-") + "=" + a.value.street + "," + a.value.city + "," +
               a.value.state + "," + a.value.postalCode + "," + a.value.country + "," +
               a.value.isoCountryCode + ";";
    }
    if (c.birthday) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained form.
        out += "|";
        out += std::to_string(c.birthday->year.value_or(0));
        out += "-";
        out += std::to_string(c.birthday->month.value_or(0));
        out += "-";
        out += std::to_string(c.birthday->day.value_or(0));
    }
    return out;
}

// A card read with only the properties its keys need makes the contact the whole card makes,
// and places its numbers in the same country.
TEST(VCardContact, PropertiesForTheKeysMakeTheSameContact) {
    std::vector<std::string> texts;
    for (const auto& seed : std::filesystem::directory_iterator(OLVEX_VCARD_SEEDS)) {
        std::ifstream in(seed.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Country codes and labels written after the property they belong to; an address without
    // a group, which has no country code.
    texts.push_back(
        "BEGIN:VCARD\nVERSION:3.0\nFN:Only Formatted\nTEL:030 1234567\nADR:;;Weg 1;Wien;;;\n"
        "item1.ADR:;;Hauptstr. 1;Berlin;;10115;\nitem1.X-ABADR:de\nitem2.TEL:0171 2345678\n"
        "item2.X-ABLabel:Boat\nKIND:org\nORG:Firm;Dept\nBDAY:--0517\nURL:https://x.example\n"
        "TITLE:Boss\nEND:VCARD\n");
    const std::vector<std::vector<ContactKey>> keySets = {
        {ContactKey::fullNameFormatter, ContactKey::identifier, ContactKey::organizationName,
         ContactKey::emailAddresses, ContactKey::phoneNumbers},
        {ContactKey::fullNameFormatter, ContactKey::emailAddresses, ContactKey::phoneNumbers},
        {ContactKey::fullNameFormatter},
        {ContactKey::fullNameFormatter, ContactKey::identifier, ContactKey::organizationName,
         ContactKey::emailAddresses, ContactKey::phoneNumbers, ContactKey::nickname,
         ContactKey::jobTitle, ContactKey::departmentName, ContactKey::birthday,
         ContactKey::postalAddresses, ContactKey::urlAddresses},
    };
    int cards = 0;
    for (const auto& text : texts) {
        std::vector<Contact> whole, slim;
        for (const auto& card : readVCards(text)) whole.push_back(contactFromVCard(card, "f"));
        for (const auto& keys : keySets) {
            slim.clear();
            forEachVCard(
                text,
                [&](VCard& card) {
                    slim.push_back(contactFromVCard(card, "f"));
                    return true;
                },
                vCardPropertiesFor(keys));
            ASSERT_EQ(slim.size(), whole.size());
            for (size_t i = 0; i < whole.size(); ++i) {
                const bool phones = std::count(keys.begin(), keys.end(), ContactKey::phoneNumbers);
                if (phones) {
                    EXPECT_EQ(phoneRegionOfContact(slim[i]), phoneRegionOfContact(whole[i]));
                }
                EXPECT_EQ(slim[i].nickname, whole[i].nickname);  // the name lookup reads it
                Contact a = whole[i], b = slim[i];
                keepOnlyKeys(a, keys);
                keepOnlyKeys(b, keys);
                EXPECT_EQ(describe(b), describe(a)) << text;
                ++cards;
            }
        }
    }
    EXPECT_GT(cards, 12);
    // What the keys do not ask for is not held.
    Contact read;
    forEachVCard(
        texts.back(),
        [&](VCard& card) {
            // FN, TEL, item1.ADR and its X-ABADR, item2.TEL and its label, KIND, ORG
            EXPECT_EQ(card.properties.size(), 8u);
            read = contactFromVCard(card, "f");
            return true;
        },
        vCardPropertiesFor({ContactKey::fullNameFormatter, ContactKey::phoneNumbers}));
    EXPECT_EQ(read.postalAddresses.size(), 1u);
    EXPECT_TRUE(read.urlAddresses.empty());
    EXPECT_FALSE(read.birthday);
}

TEST(VCardContact, AppleExportWithGroupsAndLabels) {
    const Contact c = contactOf(
        "VERSION:3.0\n"
        "UID:ABC-1\n"
        "N:Lee;Ann;Marie;Dr.;PhD\n"
        "FN:Ann Lee\n"
        "NICKNAME:Annie\n"
        "ORG:Acme Inc.;Research;Lab 2\n"
        "TITLE:Engineer\n"
        "BDAY;X-APPLE-OMIT-YEAR=1604:1604-05-17\n"
        "item1.EMAIL;type=INTERNET;type=pref:ann@acme.example\n"
        "item1.X-ABLabel:Office\n"
        "EMAIL;type=INTERNET;type=HOME:ann@home.example\n"
        "TEL;type=IPHONE;type=CELL;type=VOICE:+1 415 555 0100\n"
        "TEL;type=HOME;type=FAX:+1 415 555 0101\n"
        "TEL;type=WORK;type=FAX:1\nTEL;type=PAGER:2\nTEL;type=MAIN:3\nTEL:4\n"
        "item2.TEL:5\nitem2.X-ABLabel:_$!<Mobile>!$_\n"
        "item3.ADR;type=HOME:;;1 Infinite Loop;Cupertino;CA;95014;United States\n"
        "item3.X-ABADR:us\n"
        "item4.URL;type=pref:http\\://ann.example\n"
        "item4.X-ABLabel:_$!<HomePage>!$_\n");
    EXPECT_EQ(c.identifier, "ABC-1");
    EXPECT_EQ(formatFullName(c), "Dr. Ann Marie Lee PhD");
    EXPECT_EQ(c.nickname, "Annie");
    EXPECT_EQ(c.organizationName, "Acme Inc.");
    EXPECT_EQ(c.departmentName, "Research, Lab 2");
    EXPECT_EQ(c.jobTitle, "Engineer");
    ASSERT_TRUE(c.birthday);
    EXPECT_EQ(c.birthday->year, std::nullopt);
    EXPECT_EQ(c.birthday->month, 5);
    EXPECT_EQ(c.birthday->day, 17);

    auto words = [](const std::vector<LabeledText>& values) {
        std::vector<std::string> shown;
        for (const auto& v : values)
            shown.push_back(v.value + "|" + (v.label ? localizedContactLabel(*v.label) : "-"));
        return shown;
    };
    EXPECT_EQ(words(c.emailAddresses),
              (std::vector<std::string>{"ann@acme.example|Office", "ann@home.example|home"}));
    EXPECT_EQ(words(c.phoneNumbers),
              (std::vector<std::string>{"+1 415 555 0100|iPhone", "+1 415 555 0101|home fax",
                                        "1|work fax", "2|pager", "3|main", "4|-", "5|mobile"}));
    EXPECT_EQ(words(c.urlAddresses), (std::vector<std::string>{"http://ann.example|homepage"}));
    ASSERT_EQ(c.postalAddresses.size(), 1u);
    EXPECT_EQ(c.postalAddresses[0].value.isoCountryCode, "us");
    EXPECT_EQ(formatMailingAddress(c.postalAddresses[0].value, "DE"),
              "1 Infinite Loop\nCupertino CA 95014\nUnited States");
}

TEST(VCardContact, KhardAndOtherWriters) {
    // khard 4.0: FN without the middle name, the number as a tel: URI.
    const Contact k = contactOf(
        "VERSION:4.0\nUID:k1\nN:Berg;Jonas;Erik;;\nFN:Jonas Berg\n"
        "TEL;TYPE=cell;VALUE=uri:tel:+49 30 1234567\nBDAY:--0517\n");
    EXPECT_EQ(formatFullName(k), "Jonas Erik Berg");
    ASSERT_EQ(k.phoneNumbers.size(), 1u);
    EXPECT_EQ(k.phoneNumbers[0].value, "+49 30 1234567");
    EXPECT_EQ(k.phoneNumbers[0].label, "_$!<Mobile>!$_");
    EXPECT_EQ(k.birthday->year, std::nullopt);
    EXPECT_EQ(k.birthday->month, 5);

    // No UID, no N: the file's name and FN stand in.
    const Contact bare = contactOf("FN:Maya Chen\n", "maya");
    EXPECT_EQ(bare.identifier, "maya");
    EXPECT_EQ(formatFullName(bare), "Maya Chen");
    EXPECT_EQ(formatFullName(contactOf("EMAIL:x@y\n")), std::nullopt);

    // A company card shows its organization; CJK names are family name first, unspaced.
    EXPECT_EQ(formatFullName(contactOf("N:Doe;John;;;\nORG:Acme\nX-ABShowAs:COMPANY\n")), "Acme");
    EXPECT_EQ(formatFullName(contactOf("KIND:org\nORG:Acme\n")), "Acme");
    EXPECT_EQ(formatFullName(contactOf("N:\u5c71\u7530;\u592a\u90ce;;;\n")),
              "\u5c71\u7530\u592a\u90ce");
    EXPECT_EQ(formatFullName(contactOf("N:\uae40;\ubbfc\uc900;;;\n")), "\uae40\ubbfc\uc900");
    EXPECT_EQ(formatFullName(contactOf("N:Zhang;Wei;;;\n")), "Wei Zhang");
}

TEST(VCardContact, Birthdays) {
    struct Case {
        std::string value;
        std::string omitYear;
        std::optional<int> year, month, day;
        bool readable = true;
    } cases[] = {
        {"1990-05-17", "", 1990, 5, 17},
        {"19900517", "", 1990, 5, 17},
        {"1990-05-17T00:00:00Z", "", 1990, 5, 17},
        {"--0517", "", std::nullopt, 5, 17},
        {"--05-17", "", std::nullopt, 5, 17},
        {"1604-05-17", "1604", std::nullopt, 5, 17},
        {"1990", "", 1990, std::nullopt, std::nullopt},
        {"--05", "", std::nullopt, 5, std::nullopt},
        {"1990-13-01", "", {}, {}, {}, false},
        {"May 17", "", {}, {}, {}, false},
        {"", "", {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        const auto birthday = birthdayFromVCard(c.value, c.omitYear);
        ASSERT_EQ(birthday.has_value(), c.readable) << c.value;
        if (!birthday) continue;
        EXPECT_EQ(birthday->year, c.year) << c.value;
        EXPECT_EQ(birthday->month, c.month) << c.value;
        EXPECT_EQ(birthday->day, c.day) << c.value;
    }
}

TEST(ContactFormatters, MailingLayoutsByCountry) {
    struct Case {
        PostalAddress address;
        std::string region;
        std::string text;
    } cases[] = {
        {{.street = "Unter den Linden 1",
          .city = "Berlin",
          .postalCode = "10117",
          .country = "Germany",
          .isoCountryCode = "de"},
         "US",
         "Unter den Linden 1\n10117 Berlin\nGermany"},
        {{.street = "Rue de Rivoli 2", .city = "Paris", .postalCode = "75001", .country = "France"},
         "US",
         "Rue de Rivoli 2\n75001 Paris\nFrance"},
        {{.street = "10 Downing Street",
          .city = "London",
          .postalCode = "SW1A 2AA",
          .country = "United Kingdom"},
         "DE",
         "10 Downing Street\nLondon\nSW1A 2AA\nUnited Kingdom"},
        {{.street = "1 Market St", .city = "San Francisco", .state = "CA", .postalCode = "94105"},
         "US",
         "1 Market St\nSan Francisco CA 94105"},
        {{.street = "Hauptstr. 5", .city = "Wien", .postalCode = "1010"},
         "AT",
         "Hauptstr. 5\n1010 Wien"},
        {{.street = "1-1 Chiyoda",
          .city = "Chiyoda-ku",
          .state = "Tokyo",
          .postalCode = "100-0001",
          .country = "Japan"},
         "US",
         "100-0001\nTokyo Chiyoda-ku\n1-1 Chiyoda\nJapan"},
        {{.street = "Line one\nLine two",
          .city = "Oslo",
          .postalCode = "0150",
          .isoCountryCode = "NO"},
         "US",
         "Line one\nLine two\n0150 Oslo"},
        {{}, "US", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMailingAddress(c.address, c.region), c.text);
}

TEST(ContactFormatters, Labels) {
    struct Case {
        std::string stored, shown;
    } cases[] = {
        {"_$!<Home>!$_", "home"},
        {"_$!<Work>!$_", "work"},
        {"_$!<Other>!$_", "other"},
        {"_$!<Mobile>!$_", "mobile"},
        {"iPhone", "iPhone"},
        {"_$!<Main>!$_", "main"},
        {"_$!<HomeFAX>!$_", "home fax"},
        {"_$!<WorkFAX>!$_", "work fax"},
        {"_$!<Pager>!$_", "pager"},
        {"_$!<Anniversary>!$_", "Anniversary"},
        {"Gym", "Gym"},
        {"_$!<>!$_", "_$!<>!$_"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedContactLabel(c.stored), c.shown);
}

}  // namespace
}  // namespace olvex::platform
