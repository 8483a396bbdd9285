#include "bundle_identity.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_main_bundle.h"
#include "platform/haptic_performer.h"

namespace olvex::notify {
namespace {

TEST(PathExtension, IsTheTextAfterTheLastDotOfTheLastName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Olvex.app", "app"},
        {"/Applications/Olvex.app/", "app"},
        {"/Applications/Olvex.app//", "app"},
        {"/Library/Olvex.bundle", "bundle"},
        {"/opt/my.app.d/bin", ""},
        {"/opt/Olvex.tar.gz", "gz"},
        {"/usr/bin", ""},
        {"/Volumes/.app", ""},
        {"/", ""},
        {"", ""},
    };
    for (auto [path, extension] : cases) EXPECT_EQ(pathExtension(path), extension) << path;
}

TEST(ApplicationBundle, NeedsAnIdentifierAndAnAppLocation) {
    fake::FakeMainBundle bundle;
    bundle.path = "/Applications/Olvex.app";
    EXPECT_FALSE(applicationBundle(bundle)) << "no identifier";

    bundle.identifier = "com.olvex.desktop";
    bundle.path = "/usr/local/bin";
    EXPECT_FALSE(applicationBundle(bundle)) << "a bare program's directory";
    bundle.path = "/Library/Olvex.bundle";
    EXPECT_FALSE(applicationBundle(bundle)) << "a bundle that is no application";
    bundle.path = "/Applications/Olvex.APP";
    EXPECT_FALSE(applicationBundle(bundle)) << "the extension is compared exactly";
}

TEST(ApplicationBundle, GivesTheIdentifierAndTheResolvedLocation) {
    fake::FakeMainBundle bundle;
    bundle.identifier = "com.olvex.desktop";
    bundle.path = "/Applications/Olvex.app";
    bundle.links["/Applications/Olvex.app"] = "/Volumes/Apps/Olvex 2.app";
    auto identity = applicationBundle(bundle);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->identifier, "com.olvex.desktop");
    EXPECT_EQ(identity->path, "/Volumes/Apps/Olvex 2.app");
}

TEST(HapticPattern, OneIsLevelChangeTwoIsGenericAnythingElseAlignment) {
    const std::pair<int32_t, int> cases[] = {
        {1, haptic::levelChange},       {2, haptic::generic},   {0, haptic::alignment},
        {3, haptic::alignment},         {7, haptic::alignment}, {-1, haptic::alignment},
        {INT32_MIN, haptic::alignment},
    };
    for (auto [kind, pattern] : cases) EXPECT_EQ(hapticPatternFor(kind), pattern) << kind;
}

}  // namespace
}  // namespace olvex::notify
