// The X11 window server and workspace against a private Xvfb, with and without openbox, and
// windows opened by the test client.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/linux/x11_window_server.h"
#include "desktop/linux/x11_workspace.h"
#include "x_session.h"

namespace olvex::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Subprocess;

// The test client with its windows; `ids` in the order of the specs.
struct Client {
    explicit Client(const std::vector<std::vector<std::string>>& windows) {
        Subprocess::Options options{.argv = {testing::xTestClientPath()}};
        for (const auto& keys : windows) {
            options.argv.push_back("--window");
            options.argv.insert(options.argv.end(), keys.begin(), keys.end());
        }
        process = std::make_unique<Subprocess>(options);
        auto ready = process->readLine(10s);
        EXPECT_TRUE(ready && ready->starts_with("ready")) << ready.value_or("(nothing)");
        std::istringstream words(ready.value_or(""));
        std::string word;
        words >> word;
        for (int64_t id; words >> id;) ids.push_back(id);
    }
    void command(const std::string& line) {
        process->write(line + "\n");
        EXPECT_TRUE(process->readLine(5s));
    }
    std::unique_ptr<Subprocess> process;
    std::vector<int64_t> ids;
};

// Waits, polling, until `done` holds or the deadline passes.
template <typename F>
bool eventually(F done, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

const WindowInfo* find(const std::vector<WindowInfo>& list, int64_t id) {
    for (const auto& w : list)
        if (w.number == id) return &w;
    return nullptr;
}

std::vector<int64_t> idsOf(const std::vector<WindowInfo>& list) {
    std::vector<int64_t> ids;
    for (const auto& w : list) ids.push_back(*w.number);
    return ids;
}

TEST(X11WindowServer, WithoutADisplayTheListCannotBeRead) {
    const char* previous = std::getenv("DISPLAY");
    std::string saved = previous ? previous : "";
    setenv("DISPLAY", ":4242", 1);
    EXPECT_FALSE(X11WindowServer().onScreenWindows());
    EXPECT_TRUE(X11WindowServer().requestScreenCaptureAccess());
    EXPECT_FALSE(X11Workspace().frontmostApplication());
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(X11WindowServer, WithoutAWindowManagerListsMappedTopLevelsInStackingOrder) {
    testing::XSession session(false);
    ASSERT_TRUE(session.ok());
    Client client({
        {"title=Back", "x=5", "y=6", "width=300", "height=200", "pid=1001"},
        {"title=Dock", "type=dock", "width=1280", "height=30"},
        {"title=Menu", "override=1"},
        {"title=Tip", "type=tooltip"},
        {"title=Pinned", "above=1"},
        {"title=Dialog", "type=dialog", "pid=none"},
        {"title=Back\xC3\xA9", "type=desktop"},
    });
    ASSERT_EQ(client.ids.size(), 7u);
    auto list = X11WindowServer().onScreenWindows();
    ASSERT_TRUE(list);
    // Created later is stacked higher; the desktop background is left out.
    std::vector<int64_t> expected(client.ids.rbegin() + 1, client.ids.rend());
    EXPECT_EQ(idsOf(*list), expected);

    const WindowInfo* back = find(*list, client.ids[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layer, layer::normal);
    EXPECT_EQ(back->ownerPid, 1001);
    EXPECT_EQ(back->name, "Back");
    ASSERT_TRUE(back->bounds);
    EXPECT_EQ(back->bounds->x, 5);
    EXPECT_EQ(back->bounds->y, 6);
    EXPECT_EQ(back->bounds->width, 300);
    EXPECT_EQ(back->bounds->height, 200);

    EXPECT_EQ(find(*list, client.ids[1])->layer, layer::dock);
    EXPECT_EQ(find(*list, client.ids[2])->layer, layer::popUpMenu);
    EXPECT_EQ(find(*list, client.ids[3])->layer, layer::tooltip);
    EXPECT_EQ(find(*list, client.ids[4])->layer, layer::floating);
    const WindowInfo* dialog = find(*list, client.ids[5]);
    EXPECT_EQ(dialog->layer, layer::normal);
    EXPECT_FALSE(dialog->ownerPid);
    EXPECT_EQ(find(*list, client.ids[1])->ownerPid, client.process->pid());

    // Without _NET_ACTIVE_WINDOW the front-most application is the owner of the input focus.
    client.command("activate 0");
    X11Workspace workspace;
    EXPECT_TRUE(eventually([&] {
        auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == 1001;
    }));
}

class X11WithWindowManager : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // ctest runs each test as a process of its own, side by side.
        data_ = testing::scratchDirectory(
            std::string("x11-desktop-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(data_ + "/home/applications/tools");
        fs::create_directories(data_ + "/system");
        std::ofstream(data_ + "/home/applications/org.example.Mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Mail\nName[de]=Post\n";
        std::ofstream(data_ + "/home/applications/tools/term.desktop")
            << "[Desktop Entry]\nType=Application\nName=Terminal\nStartupWMClass=XTerm\n";
        setenv("XDG_DATA_HOME", (data_ + "/home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (data_ + "/system").c_str(), 1);
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        session_ = std::make_unique<testing::XSession>(true);
        ASSERT_TRUE(session_->ok());
    }
    void TearDown() override {
        session_.reset();
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL"}) unsetenv(name);
    }
    std::string data_;
    std::unique_ptr<testing::XSession> session_;
};

TEST_F(X11WithWindowManager, ListsTheManagersStackingFrontToBackAndLeavesOutMinimized) {
    Client client({
        {"title=One", "width=300", "height=200", "x=40", "y=50"},
        {"title=Two", "width=320", "height=240", "x=100", "y=120"},
        {"title=Three", "width=200", "height=100"},
    });
    ASSERT_EQ(client.ids.size(), 3u);
    X11WindowServer server;
    client.command("activate 0");
    ASSERT_TRUE(eventually([&] {
        auto list = server.onScreenWindows();
        return list && !list->empty() && list->front().number == client.ids[0] && list->size() == 3;
    }));
    auto list = server.onScreenWindows();
    const WindowInfo* two = find(*list, client.ids[1]);
    ASSERT_TRUE(two && two->bounds);
    // No decorations: the frame is the client, at the place it asked for.
    EXPECT_EQ(two->bounds->width, 320);
    EXPECT_EQ(two->bounds->height, 240);
    EXPECT_EQ(two->bounds->x, 100);
    EXPECT_EQ(two->bounds->y, 120);

    client.command("minimize 2");
    EXPECT_TRUE(eventually([&] {
        auto now = server.onScreenWindows();
        return now && now->size() == 2 && !find(*now, client.ids[2]);
    }));
}

TEST_F(X11WithWindowManager, ApplicationsAreNamedByTheirDesktopEntriesElseTheirWindowClass) {
    Client client({
        {"title=Inbox", "pid=2001", "gtk-id=org.example.Mail", "class=Geary"},
        {"title=Shell", "pid=2002", "class=XTerm"},
        {"title=Paint", "pid=2003", "class=Paint"},
        {"title=Bare", "pid=2004"},
    });
    ASSERT_EQ(client.ids.size(), 4u);
    X11Workspace workspace;
    struct Case {
        int32_t pid;
        std::optional<std::string> name, bundle;
    } cases[] = {
        {2001, "Post", "org.example.Mail"},
        {2002, "Terminal", "tools-term"},
        {2003, "Paint", "Paint"},
        {2004, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto app = workspace.runningApplication(c.pid);
        ASSERT_TRUE(app) << c.pid;
        EXPECT_EQ(app->localizedName, c.name) << c.pid;
        EXPECT_EQ(app->bundleIdentifier, c.bundle) << c.pid;
    }
    EXPECT_FALSE(workspace.runningApplication(2999));
    auto mails = workspace.runningApplications("org.example.Mail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].processIdentifier, 2001);
    EXPECT_TRUE(workspace.runningApplications("com.apple.systempreferences").empty());

    client.command("activate 1");
    EXPECT_TRUE(eventually([&] {
        auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == 2002;
    }));
}

TEST_F(X11WithWindowManager, ReportsEachChangeOfTheActiveApplicationOnce) {
    Client client({
        {"title=A", "pid=3001"},
        {"title=A2", "pid=3001"},
        {"title=B", "pid=3002"},
    });
    ASSERT_EQ(client.ids.size(), 3u);
    client.command("activate 2");
    X11Workspace workspace;
    ASSERT_TRUE(eventually([&] {
        auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == 3002;
    }));
    std::mutex mutex;
    std::vector<int32_t> seen;
    ASSERT_TRUE(workspace.observeActivations([&](std::optional<RunningApplication> app) {
        std::lock_guard lock(mutex);
        seen.push_back(app ? app->processIdentifier : -1);
    }));
    EXPECT_FALSE(workspace.observeActivations([](auto) {}));
    auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    // A, then A's other window (same application: nothing), then B, then A again.
    client.command("activate 0");
    ASSERT_TRUE(eventually([&] { return seenNow().size() == 1; }));
    client.command("activate 1");
    client.command("activate 2");
    ASSERT_TRUE(eventually([&] { return seenNow().size() == 2; }));
    client.command("activate 0");
    ASSERT_TRUE(eventually([&] { return seenNow().size() == 3; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seenNow(), (std::vector<int32_t>{3001, 3002, 3001}));
}

}  // namespace
}  // namespace olvex::desktop
