#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::testing {

// A program started by a test, with pipes to its standard streams. Reads take a deadline, so a
// test that waits for output never hangs. The destructor kills the program if it still runs.
class Subprocess {
  public:
    struct Options {
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;  // set over the test's own environment
        std::vector<std::string> unsetEnv;       // removed from it
        bool quiet = false;                      // standard output and error to /dev/null
    };

    explicit Subprocess(const Options& options);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }

    void write(std::string_view bytes);
    void closeStdin();

    // The next line of standard output without its line feed; none at the end of the output
    // or when the deadline passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Up to `count` bytes of standard output, fewer when the output ends or the deadline passes.
    std::string readBytes(size_t count, std::chrono::milliseconds timeout);
    // Discards standard output that is already there; gives how many bytes it was.
    size_t drainStdout();

    // The exit status (128 + signal number after a signal); none when the deadline passes.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Everything written to standard error; reads until it ends (call after wait).
    std::string stderrText();

    void kill(int signal);

  private:
    // Waits until `fd` is readable or the deadline passes.
    bool readable(int fd, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::optional<int> status_;
    std::string pending_;  // standard output read past the last line handed out
};

// Runs the program to its end (at most `timeout`) with an empty, closed standard input.
struct Outcome {
    std::string out, err;
    std::optional<int> status;
};
Outcome runToEnd(const Subprocess::Options& options, std::chrono::milliseconds timeout);

// A fresh, empty directory below the build tree for this test.
std::string scratchDirectory(const std::string& name);

}  // namespace olvex::testing
