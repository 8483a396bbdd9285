#include "messages/contact_lookup.h"

#include <gtest/gtest.h>

#include "messages/testing/chat_db_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"
#include "stores/sqlite_readonly.h"

namespace olvex {
namespace {

using platform::ProtectedService;

TEST(ContactLookup, LoadsOnlyWhenModesAndPermissionAllow) {
    const AppModes contactsRead = {{"contacts", AppMode::read}};
    const AppModes contactsOff = {{"contacts", AppMode::off}};
    const AppModes withoutContacts = {{"messages", AppMode::read}};
    EXPECT_TRUE(PassiveContactLookup::shouldLoad(std::nullopt));
    EXPECT_TRUE(PassiveContactLookup::shouldLoad(contactsRead));
    EXPECT_FALSE(PassiveContactLookup::shouldLoad(contactsOff));
    EXPECT_FALSE(PassiveContactLookup::shouldLoad(withoutContacts));
    EXPECT_FALSE(PassiveContactLookup::shouldLoad(AppModes{}));

    fake::FakePlatform platform;
    platform.contactStore.contacts = {fake::person("1", "Maya", "Chen", {"maya@example.com"}, {})};
    auto load = [&](const std::optional<AppModes>& modes) {
        return PassiveContactLookup::loadIfAuthorized(modes, platform.privacy,
                                                      platform.contactStore);
    };
    EXPECT_EQ(load(std::nullopt).name("maya@example.com"), "Maya Chen");
    EXPECT_EQ(load(contactsOff).name("maya@example.com"), std::nullopt);
    EXPECT_EQ(platform.contactStore.enumerations, 1);  // switched off: never enumerated
    for (int status : {0, 1, 2, 4}) {
        platform.privacy.statuses[ProtectedService::contacts] = status;
        EXPECT_EQ(load(contactsRead).name("maya@example.com"), std::nullopt) << status;
    }
    EXPECT_TRUE(platform.privacy.requests.empty());  // the status is read, never requested
    EXPECT_EQ(platform.contactStore.enumerations, 1);
}

TEST(ContactLookup, OneEnumerationWithThreeKeysAndTheFormattersName) {
    fake::FakePlatform platform;
    platform::Contact company = fake::person("2", "", "", {"desk@acme.example"}, {});
    company.contactType = platform::ContactType::organization;
    company.organizationName = "Acme";
    platform.contactStore.contacts = {fake::person("1", "Maya", "Chen", {}, {"415-555-0100"}),
                                      company, fake::person("3", "Jo", "", {"jo@example.com"})};
    platform.contactStore.enumerationFailsAfter = 2;
    const auto lookup = PassiveContactLookup::loadIfAuthorized(std::nullopt, platform.privacy,
                                                               platform.contactStore);
    using platform::ContactKey;
    ASSERT_EQ(platform.contactStore.keys.size(), 1u);
    EXPECT_EQ(platform.contactStore.keys[0],
              (std::vector<ContactKey>{ContactKey::fullNameFormatter, ContactKey::emailAddresses,
                                       ContactKey::phoneNumbers}));
    EXPECT_EQ(lookup.name("+1 415 555 0100"), "Maya Chen");
    EXPECT_EQ(lookup.name("desk@acme.example"), "Acme");
    // The enumeration failed before the third contact: what came before it is kept.
    EXPECT_EQ(lookup.name("jo@example.com"), std::nullopt);
}

TEST(ContactLookup, MatchesHandlesByAddressAllDigitsAndLastTen) {
    PassiveContactLookup lookup;
    lookup.add({"Maya Chen", {" Maya.Chen@Example.com "}, {"415-555-0100"}});
    lookup.add({"Jonas Berg", {"maya.chen@example.com"}, {"+1 415 555 0142", "555 0199"}});
    lookup.add({"", {"nobody@example.com"}, {"+1 415 555 0177"}});
    lookup.add(
        {"Arabic Digits", {}, {"\u0664\u0661\u0665\u0665\u0665\u0665\u0660\u0661\u0662\u0663"}});

    struct Case {
        std::optional<std::string> handle;
        std::optional<std::string> name;
    } cases[] = {
        {"maya.chen@example.com", "Maya Chen"},
        {"  MAYA.CHEN@example.COM \n", "Maya Chen"},  // first enumerated keeps the key
        {"+1 (415) 555-0100", "Maya Chen"},           // through the last ten digits
        {"+14155550142", "Jonas Berg"},               // all eleven digits
        {"4155550142", "Jonas Berg"},
        {"5550199", "Jonas Berg"},  // seven digits: exact only
        {"+1 555 0199", std::nullopt},
        {"+14155550177", std::nullopt},  // a contact without a name
        {"nobody@example.com", std::nullopt},
        // Unicode digits count as digits, and are compared as written.
        {"+\u0664\u0661\u0665 \u0665\u0665\u0665 \u0660\u0661\u0662\u0663", "Arabic Digits"},
        {"4155550123", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"no digits", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup.name(c.handle), c.name) << c.handle.value_or("(none)");
    }
    EXPECT_EQ(PassiveContactLookup{}.name("maya.chen@example.com"), std::nullopt);
}

TEST(ChatIdentity, DisplayNameRules) {
    PassiveContactLookup lookup;
    lookup.add({"Maya Chen", {}, {"+14155550100"}});
    struct Case {
        std::optional<std::string> displayName;
        std::optional<std::string> identifier;
        std::vector<std::string> handles;
        std::string name;
    } cases[] = {
        {"  Weekend hike ", "chat1", {"+14155550100"}, "Weekend hike"},
        {"   ", "chat1", {"+14155550100", "jonas@example.com"}, "Maya Chen, jonas@example.com"},
        {std::nullopt, "+14155550100", {}, "Maya Chen"},
        {std::nullopt, "+14155550999", {}, "+14155550999"},
        {std::nullopt, std::nullopt, {}, ""},
        {"", "", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveChatDisplayName(c.displayName, c.identifier, c.handles, lookup), c.name);
    }
}

TEST(ChatIdentity, ParticipantsInHandleOrder) {
    const platform::testing::ScopedHome scratch;
    const std::string home = scratch.path().string();
    const std::string path = fixtures::chatDbPathIn(home);
    int64_t chat;
    {
        fixtures::ChatDbBuilder builder(path, fixtures::ChatDbGeneration::current);
        const int64_t a = builder.addHandle("a@example.com");
        const int64_t b = builder.addHandle("+14155550100");
        const int64_t empty = builder.addHandle("");
        chat = builder.addChat({.guid = "iMessage;+;chat1", .style = 43, .handles = {b, empty, a}});
        builder.addChat({.guid = "iMessage;-;other", .handles = {b}});
    }
    fake::FakePlatform platform;
    Database db = openReadOnlySQLite(platform.privacy, path, "Apple Messages");
    EXPECT_EQ(chatParticipants(db, chat),
              (std::vector<std::string>{"a@example.com", "+14155550100"}));
    EXPECT_TRUE(chatParticipants(db, 999).empty());
}

}  // namespace
}  // namespace olvex
