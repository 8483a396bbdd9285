#include "platform/descriptor.h"

#include <gtest/gtest.h>

namespace olvex::platform {
namespace {

TEST(Descriptor, ListsCountFromOneAndOtherKindsHaveNoItems) {
    Descriptor list = Descriptor::list({Descriptor::text("a"), Descriptor::integer(7)});
    EXPECT_EQ(list.numberOfItems(), 2);
    EXPECT_EQ(list.descriptorAtIndex(1)->stringValue(), "a");
    EXPECT_EQ(list.descriptorAtIndex(2)->stringValue(), "7");  // numbers read as text
    EXPECT_FALSE(list.descriptorAtIndex(0).has_value());
    EXPECT_FALSE(list.descriptorAtIndex(3).has_value());
    EXPECT_EQ(Descriptor::text("x").numberOfItems(), 0);
    EXPECT_FALSE(Descriptor::text("x").descriptorAtIndex(1).has_value());
}

TEST(Descriptor, TextAndDatesReadOnlyFromTheirKinds) {
    EXPECT_EQ(Descriptor::date(12.5).dateValue(), 12.5);
    EXPECT_FALSE(Descriptor::date(12.5).stringValue().has_value());
    EXPECT_FALSE(Descriptor::text("2026").dateValue().has_value());
    EXPECT_FALSE(Descriptor().stringValue().has_value());
    EXPECT_FALSE(Descriptor::list().stringValue().has_value());
    EXPECT_TRUE(Descriptor().isNull());
}

TEST(Descriptor, AppendMakesAListAndEqualityLooksInside) {
    Descriptor built;
    built.append(Descriptor::text("a"));
    built.append(Descriptor::list({Descriptor::date(1)}));
    EXPECT_EQ(built,
              Descriptor::list({Descriptor::text("a"), Descriptor::list({Descriptor::date(1)})}));
    EXPECT_FALSE(built == Descriptor::list({Descriptor::text("a")}));
    EXPECT_FALSE(Descriptor::text("1") == Descriptor::integer(1));
}

}  // namespace
}  // namespace olvex::platform
