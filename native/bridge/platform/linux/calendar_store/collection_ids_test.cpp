/*
 * Checks how ids resolve to collections and items, and which file a repeated UID is read from. The
 * id tests share one small store in which two accounts both have a "calendar" folder, so that bare
 * names are ambiguous and account boundaries show. The last test feeds one FirstCopies step by
 * step, so its calls depend on their order.
 */
#include "platform/linux/calendar_store/collection_ids.h"

#include <gtest/gtest.h>

namespace olvex::platform::vdir_ids {
namespace {

// The cases below point at these entries by index, and results are expected in this order, so a
// new entry belongs at the end.
const std::vector<vdir::Collection> kCollections = {
    {"calendar", "Calendar", "Exchange", "/h/Exchange/calendar"},
    {"personal", "Personal", "Exchange", "/h/Exchange/personal"},
    {"calendar", "Calendar", "Google", "/h/Google/calendar"},
};

std::vector<std::string> ids(const std::vector<const vdir::Collection*>& named) {
    std::vector<std::string> out;
    for (const auto* c : named) out.push_back(collectionIdentifier(*c));
    return out;
}

TEST(CollectionIds, ANameIsAnIdOrABareFolderName) {
    EXPECT_EQ(ids(collectionsNamed(kCollections, "Google/calendar")),
              std::vector<std::string>{"Google/calendar"});
    EXPECT_EQ(ids(collectionsNamed(kCollections, "calendar")),
              (std::vector<std::string>{"Exchange/calendar", "Google/calendar"}));
    EXPECT_EQ(ids(collectionsNamed(kCollections, "personal")),
              std::vector<std::string>{"Exchange/personal"});
    // "Google" is an account but has no slash, so it is compared with folder names alone;
    // "/calendar" has one, so it is compared with whole identifiers.
    for (const char* none : {"Google/personal", "Google", "/calendar", "Exchange/calendar/x", ""})
        EXPECT_TRUE(collectionsNamed(kCollections, none).empty()) << none;
}

TEST(CollectionIds, AnItemIdIsReadInItsCollectionThenItsAccountThenAsABareUid) {
    struct Case {
        std::string id;
        const vdir::Collection* collection;  // of the first reading; null when only bare
        std::string uid;
    };
    const Case cases[] = {
        {"Google/calendar/invite-1", &kCollections[2], "invite-1"},
        {"Exchange/calendar/a/b@x", &kCollections[0], "a/b@x"},  // a UID may hold "/"
        {"Google/personal/invite-1", nullptr, ""},               // no such collection
        {"Google/calendar/", nullptr, ""},
        {"invite-1", nullptr, ""},
    };
    for (const auto& c : cases) {
        auto readings = itemReadings(kCollections, c.id);
        ASSERT_FALSE(readings.empty()) << c.id;
        EXPECT_EQ(readings.back().collection, nullptr) << c.id;
        EXPECT_EQ(readings.back().uid, c.id);  // always also the id as a bare UID
        // An id whose collection exists gives three readings: that collection, its account, and
        // the bare UID. Any other id gives the bare one alone.
        ASSERT_EQ(readings.size(), c.collection ? 3u : 1u) << c.id;
        if (c.collection) {
            EXPECT_EQ(readings[0].collection, c.collection) << c.id;
            EXPECT_EQ(readings[0].uid, c.uid) << c.id;
            // Then the other collections of its account, never another account's.
            EXPECT_EQ(readings[1].uid, c.uid) << c.id;
            for (const auto& other : kCollections) {
                // For "Google/calendar/invite-1" the second reading covers just the third entry;
                // for the Exchange id it covers the first two.
                EXPECT_EQ(readings[1].covers(other), other.account == c.collection->account)
                    << c.id << " " << other.path;
            }
        }
    }
}

TEST(CollectionIds, TheFileNamedAfterAUidHoldsItsCopyElseTheFirst) {
    EXPECT_TRUE(namedAfter("/h/G/c/abc.ics", "abc"));
    EXPECT_FALSE(namedAfter("/h/G/c/abc.ICS", "abc"));  // where a lookup by id reads
    EXPECT_FALSE(namedAfter("/h/G/c/xabc.ics", "abc"));
    EXPECT_FALSE(namedAfter("/h/G/c/abc.ics", "ab"));

    FirstCopies copies;
    std::optional<size_t> replaced;
    EXPECT_TRUE(copies.take(0, "/c/a.ics", "u"));
    EXPECT_FALSE(copies.take(1, "/c/b.ics", "u"));
    // File 2 comes after file 0 but is named after the UID, so it takes over and reports 0 as
    // replaced.
    EXPECT_TRUE(copies.take(2, "/c/u.ics", "u", &replaced));
    EXPECT_EQ(replaced, 0u);
    EXPECT_FALSE(copies.take(3, "/c/v.ics", "u"));
    EXPECT_TRUE(copies.isSource(2, "u"));
    EXPECT_FALSE(copies.isSource(0, "u"));
    // Each UID is settled separately: file 1 lost "u" but is the first to hold "w".
    EXPECT_TRUE(copies.take(1, "/c/b.ics", "w"));
    EXPECT_TRUE(copies.take(1, "/c/b.ics", "w"));  // a file's own UID again
    EXPECT_FALSE(copies.isSource(0, "none"));
}

}  // namespace
}  // namespace olvex::platform::vdir_ids
