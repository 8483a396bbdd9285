#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace olvex::platform::testing {

// A fresh, empty profile directory for one test, removed afterwards; tests hand its path to the
// platform as the profile root.
class ScopedHome {
  public:
    ScopedHome() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            test ? std::string(test->test_suite_name()) + "." + test->name() : "home";
        // Parameterized names hold slashes; one directory per test is removed whole.
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = std::filesystem::temp_directory_path() /
                ("olvex-home-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScopedHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a small file (and its folders) at a path below the profile, or at an absolute path;
    // returns the file's path.
    std::string touch(const std::string& where) const {
        std::filesystem::path file = path_ / where;  // an absolute `where` stands for itself
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// The HOME variable set to `value` (unset when absent) while the object lives, for the tests of
// the one place that reads it; the previous value is put back afterwards.
class ScopedHomeVariable {
  public:
    explicit ScopedHomeVariable(const std::optional<std::string>& value) {
        if (const char* home = std::getenv("HOME")) saved_ = home;
        set(value);
    }
    ~ScopedHomeVariable() { set(saved_); }
    ScopedHomeVariable(const ScopedHomeVariable&) = delete;
    ScopedHomeVariable& operator=(const ScopedHomeVariable&) = delete;

    static void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("HOME", value->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

  private:
    std::optional<std::string> saved_;
};

}  // namespace olvex::platform::testing
