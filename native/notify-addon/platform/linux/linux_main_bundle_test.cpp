#include "platform/linux/linux_main_bundle.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace olvex::notify {
namespace {

namespace fs = std::filesystem;

class LinuxMainBundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(OLVEX_TEST_TMP) / "notify-bundle" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
    }

    // X.app/Contents/MacOS/exe below the test's directory; gives the executable's path.
    std::string makeBundle(const std::string& name) {
        fs::create_directories(root_ / name / "Contents" / "MacOS");
        fs::path exe = root_ / name / "Contents" / "MacOS" / "exe";
        std::ofstream(exe) << "#!/bin/sh\n";
        return exe.string();
    }

    void writeFile(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // An Info.plist holding `key` with a string value, in XML or binary form.
    void writeInfoPlist(const std::string& bundle, const char* key, const char* value,
                        bool binary) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, key, plist_new_string(value));
        plist_dict_set_item(dict, "CFBundleName", plist_new_string("Test"));
        char* bytes = nullptr;
        uint32_t length = 0;
        if (binary)
            plist_to_bin(dict, &bytes, &length);
        else
            plist_to_xml(dict, &bytes, &length);
        writeFile(root_ / bundle / "Contents" / "Info.plist", std::string(bytes, length));
        binary ? plist_to_bin_free(bytes) : plist_to_xml_free(bytes);
        plist_free(dict);
    }

    fs::path root_;
};

TEST_F(LinuxMainBundleTest, ReadsTheIdentifierFromXmlAndBinaryInfoPlists) {
    for (bool binary : {false, true}) {
        std::string name = binary ? "Binary.app" : "Xml.app";
        std::string exe = makeBundle(name);
        writeInfoPlist(name, "CFBundleIdentifier", "com.olvex.test", binary);
        BundleLocation location = bundleForExecutable(exe);
        EXPECT_EQ(location.path, (root_ / name).string());
        EXPECT_EQ(location.identifier, "com.olvex.test") << name;
    }
}

TEST_F(LinuxMainBundleTest, AnInfoPlistWithoutAUsableIdentifierNamesNone) {
    std::string exe = makeBundle("Test.app");
    fs::path plist = root_ / "Test.app" / "Contents" / "Info.plist";
    EXPECT_FALSE(bundleForExecutable(exe).identifier) << "no Info.plist";

    writeInfoPlist("Test.app", "CFBundleName", "only a name", false);
    EXPECT_FALSE(bundleForExecutable(exe).identifier) << "no CFBundleIdentifier";
    writeInfoPlist("Test.app", "CFBundleIdentifier", "", true);
    EXPECT_FALSE(bundleForExecutable(exe).identifier) << "an empty identifier";

    const char* texts[] = {
        "",
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<integer>7</integer></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>com.olvex.test</string>"
        "</array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>com.olvex",
        "bplist00\xff\xff\xff\xff",
    };
    for (const char* text : texts) {
        writeFile(plist, text);
        EXPECT_FALSE(bundleForExecutable(exe).identifier) << text;
    }
    fs::remove(plist);
    fs::create_directory(plist);
    EXPECT_FALSE(bundleForExecutable(exe).identifier) << "a directory named Info.plist";
}

// The library's copying getter aborts on such a string; the reader must not.
TEST(BundleIdentifierFromPlist, ABinaryStringWithANulByteEndsAtIt) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.olvex.testX"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    ASSERT_EQ(bundleIdentifierFromPlist(binary), "com.olvex.testX");

    binary[binary.find("testX") + 4] = '\0';
    EXPECT_EQ(bundleIdentifierFromPlist(binary), "com.olvex.test");
}

TEST_F(LinuxMainBundleTest, AProgramOutsideTheBundleLayoutIsItsOwnDirectory) {
    fs::create_directories(root_ / "Test.app" / "Contents" / "Resources");
    writeInfoPlist("Test.app", "CFBundleIdentifier", "com.olvex.test", false);
    const std::pair<std::string, std::string> cases[] = {
        {(root_ / "Test.app/Contents/Resources/exe").string(),
         (root_ / "Test.app/Contents/Resources").string()},
        {(root_ / "Test.app/Contents/exe").string(), (root_ / "Test.app/Contents").string()},
        {"/usr/bin/node", "/usr/bin"},
        {"/Contents/MacOS/exe", "/Contents/MacOS"},
    };
    for (const auto& [exe, directory] : cases) {
        BundleLocation location = bundleForExecutable(exe);
        EXPECT_EQ(location.path, directory) << exe;
        EXPECT_FALSE(location.identifier) << exe;
    }
}

TEST_F(LinuxMainBundleTest, ResolvesSymbolicLinksAndKeepsAPathThatCannotBe) {
    makeBundle("Real.app");
    fs::create_directory_symlink(root_ / "Real.app", root_ / "Linked.app");
    LinuxMainBundle bundle;
    EXPECT_EQ(bundle.resolvingSymlinks((root_ / "Linked.app").string()),
              fs::canonical(root_ / "Real.app").string());
    std::string missing = (root_ / "Missing.app").string();
    EXPECT_EQ(bundle.resolvingSymlinks(missing), missing);
}

TEST(LinuxMainBundle, ATestProgramHasNoBundle) {
    LinuxMainBundle bundle;
    EXPECT_FALSE(bundle.bundleIdentifier());
    EXPECT_EQ(bundle.bundlePath(), fs::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace olvex::notify
