#include "desktop/linux/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace olvex::desktop {
namespace {

TEST(DesktopEntry, ReadsNamesAndWindowClassOfTheDesktopEntryGroupOnly) {
    auto entry = parseDesktopEntry(
        "# comment\n[Desktop Entry]\nType=Application\nName=Mail\nName[de]=Post\n"
        "Name[de_CH]=Poscht\nStartupWMClass = Thunder\\sbird \n[Desktop Action new]\nName=New\n",
        "org.example.Mail");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Mail");
    EXPECT_EQ(entry->names.at(""), "Mail");
    EXPECT_EQ(entry->names.at("de"), "Post");
    EXPECT_EQ(entry->startupWMClass, "Thunder bird");
}

TEST(DesktopEntry, RefusesWhatIsNoVisibleApplication) {
    for (const char* text : {"Name=No group\n", "[Desktop Entry]\nType=Link\nName=Site\n",
                             "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n"})
        EXPECT_FALSE(parseDesktopEntry(text, "x")) << text;
}

TEST(DesktopEntry, LocalizedNameFollowsTheFreedesktopOrder) {
    DesktopEntry entry{.id = "a",
                       .names = {{"", "Plain"},
                                 {"de", "Deutsch"},
                                 {"de_CH", "Schwiiz"},
                                 {"sr@latin", "Latinica"},
                                 {"sr_RS@latin", "Srbija"}}};
    struct Case {
        const char* locale;
        const char* name;
    } cases[] = {
        {"de_CH.UTF-8", "Schwiiz"},  {"de_AT.UTF-8", "Deutsch"},
        {"de", "Deutsch"},           {"sr_RS.UTF-8@latin", "Srbija"},
        {"sr_ME@latin", "Latinica"}, {"fr_FR.UTF-8", "Plain"},
        {"C.UTF-8", "Plain"},        {"", "Plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedName(entry, c.locale), c.name) << c.locale;
    EXPECT_EQ(localizedName(DesktopEntry{.id = "b"}, "de"), "");
}

TEST(DesktopEntryIndex, FindsByApplicationIdThenWindowClassThenIdAndEarlierDirectoriesWin) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(OLVEX_TEST_TMP) / "desktop-entry-index";
    fs::remove_all(root);
    auto write = [&](const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    };
    write("user/org.example.Mail.desktop", "[Desktop Entry]\nType=Application\nName=User Mail\n");
    write("system/org.example.Mail.desktop", "[Desktop Entry]\nType=Application\nName=Mail\n");
    write("system/vendor/term.desktop",
          "[Desktop Entry]\nType=Application\nName=Terminal\nStartupWMClass=XTerm\n");
    write("system/Gimp.desktop", "[Desktop Entry]\nType=Application\nName=GIMP\n");
    write("user/hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n");
    write("system/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Shown\n");

    DesktopEntryIndex index(
        {(root / "user").string(), (root / "system").string(), (root / "missing").string()});
    auto nameOf = [](const DesktopEntry* e) { return e ? e->names.at("") : "(none)"; };
    EXPECT_EQ(nameOf(index.find("org.example.Mail", "XTerm")), "User Mail");
    EXPECT_EQ(nameOf(index.find(std::nullopt, "XTerm")), "Terminal");
    EXPECT_EQ(index.find(std::nullopt, "XTerm")->id, "vendor-term");
    EXPECT_EQ(nameOf(index.find("no.such.App", "gimp")), "GIMP");
    EXPECT_EQ(nameOf(index.find("hidden", "hidden")), "(none)");
    EXPECT_EQ(nameOf(index.find(std::nullopt, std::nullopt)), "(none)");
}

}  // namespace
}  // namespace olvex::desktop
