#include "platform/linux/vdir_event_store.h"

#include <gtest/gtest.h>

namespace olvex::platform {
namespace {
TEST(VdirEventStore, Placeholder) { VdirEventStore store("/nonexistent"); EXPECT_TRUE(store.calendars(EntityType::event).empty()); }
}
}
