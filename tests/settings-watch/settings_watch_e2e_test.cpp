// The built olvex-settings-watch as the host runs it, on the real clock, against windows of
// the X test client whose WM_CLASS a private desktop entry gives the System Settings bundle
// identifier.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "x_session.h"

namespace olvex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Subprocess;

class SettingsWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string data = testing::scratchDirectory(
            std::string("settings-watch-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(data + "/home/applications");
        std::filesystem::create_directories(data + "/system");
        std::ofstream(data + "/home/applications/com.apple.systempreferences.desktop")
            << "[Desktop Entry]\nType=Application\nName=System Settings\nExec=true\n"
               "StartupWMClass=SystemSettings\n";
        env_ = {{"XDG_DATA_HOME", data + "/home"}, {"XDG_DATA_DIRS", data + "/system"}};
        session_ = std::make_unique<testing::XSession>(true);
        ASSERT_TRUE(session_->ok());
    }

    std::unique_ptr<Subprocess> startWatch() {
        return std::make_unique<Subprocess>(
            Subprocess::Options{.argv = {OLVEX_SETTINGS_WATCH, "ignored"}, .env = env_});
    }

    // The X test client with one window per description (keys as the client takes them), once they
    // are all mapped.
    std::unique_ptr<Subprocess> openWindows(const std::vector<std::vector<std::string>>& specs) {
        Subprocess::Options options{.argv = {testing::xTestClientPath()}};
        for (const auto& keys : specs) {
            options.argv.push_back("--window");
            options.argv.insert(options.argv.end(), keys.begin(), keys.end());
        }
        auto client = std::make_unique<Subprocess>(options);
        auto ready = client->readLine(10s);
        EXPECT_TRUE(ready && ready->starts_with("ready")) << ready.value_or("(nothing)");
        return client;
    }

    // The next line of the watch as JSON; null when none comes in time.
    static json next(Subprocess& watch) {
        auto line = watch.readLine(5s);
        if (!line) return nullptr;
        return json::parse(*line);
    }

    // Lines until one of `kind`, which it gives; those before must be of the kinds `allowed`.
    static json until(Subprocess& watch, const std::string& kind,
                      const std::vector<std::string>& allowed) {
        for (int i = 0; i < 20; ++i) {
            json line = next(watch);
            if (line.is_null() || line["kind"] == kind) return line;
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), line["kind"]), allowed.end())
                << line.dump();
        }
        return nullptr;
    }

    std::map<std::string, std::string> env_;
    std::unique_ptr<testing::XSession> session_;
};

json frame(double x, double y, double width, double height) {
    return {{"kind", "frame"}, {"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

TEST_F(SettingsWatch, WaitsFollowsTheWindowAndEndsWhenSettingsCloses) {
    auto watch = startWatch();
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next(*watch), json({{"kind", "waiting"}})) << i;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms)
        << "one line at once, then one every half second";

    auto settings = openWindows({{"class=SystemSettings", "title=Privacy & Security", "x=30",
                                  "y=40", "width=640", "height=480"}});
    EXPECT_EQ(until(*watch, "frame", {"waiting", "unavailable"}), frame(30, 40, 640, 480));

    settings->closeStdin();
    EXPECT_EQ(settings->wait(5s), 0);
    EXPECT_EQ(until(*watch, "closed", {"frame", "unavailable"}), json({{"kind", "closed"}}));
    EXPECT_EQ(watch->wait(2s), 0);
    EXPECT_FALSE(watch->readLine(1s)) << "nothing after closed";
    EXPECT_EQ(watch->stderrText(), "");
}

TEST_F(SettingsWatch, AlreadyOpenSettingsGiveTheirLargestWindowFirst) {
    auto other = openWindows({{"class=Mail", "x=0", "y=0", "width=1000", "height=700"}});
    auto settings = openWindows({
        {"class=SystemSettings", "x=10", "y=20", "width=400", "height=300"},
        {"class=SystemSettings", "x=50", "y=60", "width=700", "height=500"},
        {"class=SystemSettings", "type=utility", "x=0", "y=0", "width=900", "height=900"},
    });
    auto watch = startWatch();
    EXPECT_EQ(next(*watch), frame(50, 60, 700, 500));
}

TEST_F(SettingsWatch, AWindowOfThreeHundredTwentyByFourHundredIsUnavailable) {
    auto settings = openWindows({{"class=SystemSettings", "width=320", "height=400"}});
    auto watch = startWatch();
    EXPECT_EQ(next(*watch), json({{"kind", "unavailable"}}));
    EXPECT_EQ(next(*watch), json({{"kind", "unavailable"}}));
}

}  // namespace
}  // namespace olvex
