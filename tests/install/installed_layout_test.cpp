// The install rules as a packager uses them: `cmake --install` of this build into a scratch
// prefix gives its programs in the layout the host loads them from, each installed program runs,
// and the packages cpack makes hold the same layout (the tarball) or olvex-apple in /usr/bin with
// its copyright, changelog and manual page, passing lintian (the Debian package, which only a
// build against Debian's shared libraries makes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "subprocess.h"
#ifdef OLVEX_WITH_SETTINGS_WATCH
#include "x_session.h"
#endif

namespace olvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Subprocess;

const std::string kNative = OLVEX_BUNDLE_NATIVE_DIR;

// The programs this build makes, by file name.
std::set<std::string> builtPrograms() {
    std::set<std::string> names;
    std::stringstream list(OLVEX_INSTALLED_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    return names;
}

bool built(const std::string& name) {
    return builtPrograms().count(name) == 1;
}

// Every regular file below the directory, by its path relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

std::set<std::string> bundleLayout() {
    std::set<std::string> files;
    for (const std::string& name : builtPrograms()) files.insert(kNative + "/" + name);
    return files;
}

testing::Outcome runTool(const std::vector<std::string>& argv) {
    return testing::runToEnd({.argv = argv}, 240s);
}

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A scratch prefix with this build installed into it, as a packager runs it.
fs::path installedPrefix() {
    fs::path prefix = testing::scratchDirectory("install-" + testName()) + "/prefix";
    testing::Outcome install =
        runTool({OLVEX_CMAKE, "--install", OLVEX_BUILD_DIR, "--prefix", prefix.string()});
    EXPECT_EQ(install.status, 0) << install.out << install.err;
    return prefix;
}

TEST(Install, LaysOutEveryProgramInTheBundlesNativeDirectory) {
    fs::path prefix = installedPrefix();
    EXPECT_EQ(filesBelow(prefix), bundleLayout());
    // The programs are executables; the addon is a module that node loads.
    for (const std::string& file : bundleLayout()) {
        struct stat info {};
        ASSERT_EQ(::stat((prefix / file).c_str(), &info), 0) << file;
        EXPECT_EQ((info.st_mode & S_IXUSR) != 0, !file.ends_with(".node")) << file;
    }
}

TEST(Install, OneComponentInstallsOneProgram) {
    if (!built("olvex-apple")) GTEST_SKIP() << "olvex-apple is not built (-DOLVEX_APPLE=OFF)";
    fs::path prefix = testing::scratchDirectory("install-" + testName()) + "/prefix";
    testing::Outcome install = runTool({OLVEX_CMAKE, "--install", OLVEX_BUILD_DIR, "--prefix",
                                        prefix.string(), "--component", "olvex-apple"});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(filesBelow(prefix), std::set<std::string>{kNative + "/olvex-apple"});
}

TEST(Install, InstalledProgramsRun) {
    fs::path native = installedPrefix() / kNative;
    if (built("olvex-apple")) {
        testing::Outcome version =
            testing::runToEnd({.argv = {native / "olvex-apple", "--version"}}, 30s);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, std::string("olvex-apple ") + OLVEX_VERSION + "\n");
    }
    if (built("veska-capture")) {
        testing::Outcome usage = testing::runToEnd({.argv = {native / "veska-capture"}}, 30s);
        EXPECT_EQ(usage.status, 64);
        EXPECT_EQ(usage.out, "");
        EXPECT_TRUE(usage.err.starts_with("Usage: veska-capture --watch")) << usage.err;
    }
#ifdef OLVEX_WITH_SETTINGS_WATCH
    {
        testing::XSession session(false);
        ASSERT_TRUE(session.ok());
        Subprocess watch({.argv = {native / "olvex-settings-watch"}});
        EXPECT_EQ(watch.readLine(10s).value_or("(nothing)"), R"({"kind":"waiting"})");
        watch.kill(SIGTERM);
        watch.wait(10s);
    }
#endif
#ifdef OLVEX_NODE
    {
        // The host's require() of the module from the bundle; outside a bundle query() throws.
        const char* script =
            "const addon = require(process.argv[1]);"
            "addon.hapticTick(1);"
            "try { addon.query(); } catch (error) { console.log(error.message); }";
        testing::Outcome node = testing::runToEnd(
            {.argv = {OLVEX_NODE, "-e", script, native / "olvex-notify.node"}}, 60s);
        EXPECT_EQ(node.status, 0) << node.err;
        EXPECT_EQ(node.out, "Notification settings require an application bundle\n") << node.err;
    }
#endif
}

// cpack's packages of this build, made into a scratch directory.
fs::path package(const std::string& generator) {
    fs::path dir = testing::scratchDirectory("package-" + testName());
    testing::Outcome made =
        runTool({OLVEX_CPACK, "--config", std::string(OLVEX_BUILD_DIR) + "/CPackConfig.cmake", "-G",
                 generator, "-B", dir.string()});
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    return dir;
}

TEST(Package, TarballUnpacksToTheBundleLayout) {
    fs::path dir = package("TGZ");
    fs::path tarball = dir / ("olvex-native-" + std::string(OLVEX_VERSION) + "-Linux.tar.gz");
    ASSERT_TRUE(fs::exists(tarball));
    fs::path unpacked = dir / "unpacked";
    fs::create_directories(unpacked);
    testing::Outcome untar = runTool({OLVEX_TAR, "-xzf", tarball, "-C", unpacked});
    ASSERT_EQ(untar.status, 0) << untar.err;
    EXPECT_EQ(filesBelow(unpacked / tarball.stem().stem()), bundleLayout());
}

// The text with each run of white space as one space.
std::string words(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

#if OLVEX_STATIC_BUILD
TEST(Package, TheStaticBuildMakesNoDebianPackage) {
    // A Debian package must use Debian's libraries rather than carry its own copies.
    fs::path dir = testing::scratchDirectory("package-" + testName());
    testing::Outcome made =
        runTool({OLVEX_CPACK, "--config", std::string(OLVEX_BUILD_DIR) + "/CPackConfig.cmake", "-G",
                 "DEB", "-B", dir.string()});
    EXPECT_NE(made.status, 0);
    EXPECT_NE(words(made.out + made.err)
                  .find("configure another build directory with "
                        "-DOLVEX_STATIC_DEPS=OFF"),
              std::string::npos)
        << made.out << made.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().extension(), ".deb") << entry.path();
    }
}
#else
// The .deb cpack made in the directory.
fs::path debianPackage(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".deb") return entry.path();
    }
    ADD_FAILURE() << "no .deb in " << dir;
    return {};
}

TEST(Package, DebianPackageHoldsOlvexAppleWithItsDependenciesAndDocuments) {
    if (!built("olvex-apple")) GTEST_SKIP() << "olvex-apple is not built (-DOLVEX_APPLE=OFF)";
    fs::path dir = package("DEB");
    fs::path deb = debianPackage(dir);
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(deb.filename().string().rfind("olvex-apple_" + std::string(OLVEX_VERSION) + "_", 0),
              0u)
        << deb;

    testing::Outcome fields = runTool({OLVEX_DPKG_DEB, "--field", deb, "Package", "Version"});
    EXPECT_EQ(fields.out, "Package: olvex-apple\nVersion: " + std::string(OLVEX_VERSION) + "\n");
    // dpkg-shlibdeps names the packages of the libraries the program links.
    testing::Outcome depends = runTool({OLVEX_DPKG_DEB, "--field", deb, "Depends"});
    for (const char* library :
         {"libc6 (", "libicu", "libsqlite3", "libical", "libphonenumber", "zlib1g"}) {
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;
    }

    // Debian's own check of the package: no error and no warning.
    testing::Outcome lintian = runTool({OLVEX_LINTIAN, "--fail-on", "error,warning", deb});
    EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
    for (const char* level : {"E: ", "W: "}) {
        EXPECT_EQ(lintian.out.find(level), std::string::npos) << lintian.out;
    }

    fs::path unpacked = dir / "unpacked";
    testing::Outcome extract = runTool({OLVEX_DPKG_DEB, "--extract", deb, unpacked});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(filesBelow(unpacked),
              (std::set<std::string>{"usr/bin/olvex-apple", "usr/share/doc/olvex-apple/copyright",
                                     "usr/share/doc/olvex-apple/changelog.gz",
                                     "usr/share/man/man1/olvex-apple.1.gz"}));
    const fs::path program = unpacked / "usr/bin/olvex-apple";
    testing::Outcome version = testing::runToEnd({.argv = {program, "--version"}}, 30s);
    EXPECT_EQ(version.out, std::string("olvex-apple ") + OLVEX_VERSION + "\n") << version.err;

    // The manual page shows every usage entry of the program's own help.
    testing::Outcome help = testing::runToEnd({.argv = {program, "help"}}, 30s);
    testing::Outcome page = testing::runToEnd(
        {.argv = {OLVEX_MAN, "-l", unpacked / "usr/share/man/man1/olvex-apple.1.gz"},
         .env = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}}},
        60s);
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string shown = words(page.out);
    std::istringstream usage(help.out);
    std::string line, entry;
    int entries = 0;
    auto check = [&] {
        if (entry.empty()) return;
        ++entries;
        EXPECT_NE(shown.find(words(entry)), std::string::npos) << entry << "\n" << page.out;
        entry.clear();
    };
    while (std::getline(usage, line)) {
        if (line.starts_with("  olvex-apple ")) {
            check();
            entry = line;
        } else if (line.starts_with("   ") && !entry.empty()) {
            entry += line;
        } else {
            check();
        }
    }
    check();
    EXPECT_GT(entries, 20) << help.out;
}
#endif

}  // namespace
}  // namespace olvex
