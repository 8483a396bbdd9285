#include "contacts/contacts_command.h"

#include <gtest/gtest.h>

#include "frame/testing/failure_of.h"
#include "platform/fake/fake_platform.h"

namespace olvex {
namespace {

using platform::ContactKey;
using platform::ContactPredicateKind;
using testing::failureOf;

Arguments words(std::vector<std::string> line) {
    return Arguments::parse(line);
}

platform::Contact fullContact() {
    platform::Contact c = fake::person("ann", "Ann", "Lee", {"ann@example.com"}, {"555 0100"});
    c.emailAddresses[0].label = "_$!<Work>!$_";
    c.organizationName = "Acme";
    c.nickname = "Annie";
    c.jobTitle = "Engineer";
    c.departmentName = "Research";
    c.birthday = platform::BirthdayComponents{1990, 5, 17};
    c.postalAddresses = {
        {"_$!<Home>!$_",
         {.street = "Main St 1", .city = "Berlin", .postalCode = "10115", .country = "Germany"}}};
    c.urlAddresses = {{std::nullopt, "https://example.com/ann"}};
    return c;
}

TEST(ContactsSearch, ChoosesTheLookupByTheShapeOfTheQuery) {
    struct Case {
        std::string query;
        ContactPredicateKind kind;
    } cases[] = {
        {"ann@example.com", ContactPredicateKind::matchingEmailAddress},
        {"@", ContactPredicateKind::matchingEmailAddress},
        {"+49 (30) 1234-567", ContactPredicateKind::matchingPhoneNumber},
        {"555", ContactPredicateKind::matchingPhoneNumber},
        {"\u0665\u0665\u0665", ContactPredicateKind::matchingPhoneNumber},  // Arabic-Indic digits
        {"12", ContactPredicateKind::matchingName},
        {"Room 101", ContactPredicateKind::matchingName},
        {"30.12", ContactPredicateKind::matchingName},
        {"+ - ( )", ContactPredicateKind::matchingName},
        {"Ann", ContactPredicateKind::matchingName},
    };
    for (const auto& c : cases) {
        const auto predicate = contactPredicateFor(c.query);
        EXPECT_EQ(predicate.kind, c.kind) << c.query;
        EXPECT_EQ(predicate.text, c.query);  // passed on unchanged
    }
}

TEST(ContactsSearch, ShortRecordsWithTheSearchKeysOnly) {
    fake::FakePlatform platform;
    platform.contactStore.contacts = {fullContact(), fake::person("jo", "Jo", "", {}, {})};
    auto context = platform.context();
    const Json result = contactsSearch(context, words({"contacts", "search", "ann"}));
    EXPECT_EQ(toJsonText(result),
              R"({"contacts":[{"emails":[{"label":"work","value":"ann@example.com"}],"id":"ann",)"
              R"("name":"Ann Lee","organization":"Acme","phones":[{"value":"555 0100"}]}],)"
              R"("more":false})");
    ASSERT_EQ(platform.contactStore.keys.size(), 1u);
    EXPECT_EQ(platform.contactStore.keys[0],
              (std::vector<ContactKey>{ContactKey::fullNameFormatter, ContactKey::identifier,
                                       ContactKey::organizationName, ContactKey::emailAddresses,
                                       ContactKey::phoneNumbers}));
    // A contact without emails or phones has neither key; nothing matched is no failure.
    EXPECT_EQ(toJsonText(contactsSearch(context, words({"contacts", "search", "Jo"}))),
              R"({"contacts":[{"id":"jo","name":"Jo"}],"more":false})");
    EXPECT_EQ(toJsonText(contactsSearch(context, words({"contacts", "search", "Zed"}))),
              R"({"contacts":[],"more":false})");
}

TEST(ContactsSearch, LimitCutsAndSaysMore) {
    fake::FakePlatform platform;
    for (int i = 0; i < 101; ++i)
        platform.contactStore.contacts.push_back(
            fake::person(std::to_string(i), "Sam", "", {}, {}));
    auto context = platform.context();
    auto count = [&](std::vector<std::string> line) {
        const Json result = contactsSearch(context, words(std::move(line)));
        return std::make_pair(result["contacts"].size(), result["more"].get<bool>());
    };
    EXPECT_EQ(count({"contacts", "search", "Sam"}), std::make_pair(size_t{20}, true));
    EXPECT_EQ(count({"contacts", "search", "Sam", "--limit", "100"}),
              std::make_pair(size_t{100}, true));
    // The store is asked for one more than is shown, and looks no further.
    EXPECT_EQ(platform.contactStore.mosts, (std::vector<size_t>{21, 101}));
    platform.contactStore.contacts.pop_back();
    EXPECT_EQ(count({"contacts", "search", "Sam", "--limit", "100"}),
              std::make_pair(size_t{100}, false));
    EXPECT_EQ(failureOf([&] {
                  count({"contacts", "search", "Sam", "--limit", "101"});
              }).message,
              "--limit is a whole number from 1 to 100.");
    // The limit is read before the query.
    EXPECT_EQ(failureOf([&] {
                  count({"contacts", "search", "--limit", "0"});
              }).message,
              "--limit is a whole number from 1 to 100.");
    EXPECT_EQ(failureOf([&] {
                  count({"contacts", "search"});
              }).message,
              "Give one name, email or phone number after the command, in quotes.");
}

TEST(ContactsGet, FullRecordWithTheFullKeys) {
    fake::FakePlatform platform;
    platform.contactStore.contacts = {fullContact()};
    auto context = platform.context();
    EXPECT_EQ(toJsonText(contactsGet(context, words({"contacts", "get", "ann"}))),
              R"({"addresses":[{"label":"home","value":"Main St 1, 10115 Berlin, Germany"}],)"
              R"("birthday":"1990-05-17","department":"Research",)"
              R"("emails":[{"label":"work","value":"ann@example.com"}],"id":"ann",)"
              R"("job_title":"Engineer","links":[{"value":"https://example.com/ann"}],)"
              R"("name":"Ann Lee","nickname":"Annie","organization":"Acme",)"
              R"("phones":[{"value":"555 0100"}]})");
    ASSERT_EQ(platform.contactStore.keys.size(), 1u);
    EXPECT_EQ(platform.contactStore.keys[0], contactGetKeys());
    EXPECT_EQ(contactGetKeys().size(), 11u);

    const Failure missing = failureOf([&] {
        contactsGet(context, words({"contacts", "get", "x"}));
    });
    EXPECT_EQ(missing.code, "not_found");
    EXPECT_EQ(missing.message,
              "No contact has this id. Search again with `olvex-apple contacts search`.");
}

TEST(ContactsGet, StoreErrorsPassOnUnchanged) {
    fake::FakePlatform platform;
    platform.contactStore.error = platform::ContactStoreError(100, "The store is locked.");
    auto context = platform.context();
    for (auto verb : {contactsSearch, contactsGet}) {
        try {
            verb(context, words({"contacts", "verb", "x"}));
            ADD_FAILURE();
        } catch (const platform::ContactStoreError& error) {
            EXPECT_STREQ(error.what(), "The store is locked.");
        }
    }
}

TEST(ContactRecord, BirthdaysLabelsAndAddresses) {
    struct Case {
        std::optional<platform::BirthdayComponents> birthday;
        std::optional<std::string> text;
    } cases[] = {
        {platform::BirthdayComponents{1990, 5, 17}, "1990-05-17"},
        {platform::BirthdayComponents{std::nullopt, 5, 17}, "-----05-17"},
        {platform::BirthdayComponents{7, 1, 2}, "0007-01-02"},
        {platform::BirthdayComponents{1990, std::nullopt, std::nullopt}, std::nullopt},
        {platform::BirthdayComponents{1990, 5, std::nullopt}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(birthdayText(c.birthday), c.text);

    fake::FakePlatform platform;
    platform.contactStore.hiddenLabels = {"secret"};
    platform::Contact c = fake::person("1", "", "", {}, {"1", "2"});
    c.phoneNumbers[0].label = "secret";  // a label whose localized text is empty is left out
    c.phoneNumbers[1].label = "_$!<Mobile>!$_";
    c.postalAddresses = {{std::nullopt, {.street = "Line one\nLine two", .city = "Paris"}}};
    EXPECT_EQ(toJsonText(contactRecord(platform.contactStore, c, true)),
              R"({"addresses":[{"value":"Line one, Line two, Paris"}],"id":"1",)"
              R"("phones":[{"value":"1"},{"label":"mobile","value":"2"}]})");
}

}  // namespace
}  // namespace olvex
