#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace olvex::e2e {

// What one run of a program gave back.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;         // exit status, or 128 + signal number
    long peakKilobytes = 0;  // the most memory the process held (its maximum resident set)
    bool timedOut = false;   // killed after RunOptions::timeoutSeconds

    // The standard output (or error) parsed as one JSON document followed by one line feed;
    // fails the test when it is not exactly that.
    nlohmann::json outJson() const;
    nlohmann::json errJson() const;
};

struct RunOptions {
    std::string home;                        // HOME; empty = the test's own scratch home
    std::string tz = "UTC";                  // TZ
    std::map<std::string, std::string> env;  // further variables
    std::string input;                       // standard input
    std::string program;                     // empty = olvex-apple
    int timeoutSeconds = 0;                  // > 0: the process is killed after that long
};

// Runs the program with the words, as the host does: no shell, only HOME, TZ, PATH and `env`
// (and the sanitizers' settings, unless `env` sets them).
Outcome run(const std::vector<std::string>& words, const RunOptions& options = {});

// Starts the program as `run` does (its standard output to /dev/null, no input) and returns at
// once with its process id, for programs that must run side by side; -1 when it cannot start.
int start(const std::vector<std::string>& words, const RunOptions& options = {});
// Waits for a started program: its exit status, or 128 + the signal that ended it.
int finish(int pid);

// A fresh, empty directory for this test below the build tree.
std::string scratchDirectory(const std::string& name);

// A file's whole text (empty when it cannot be read), and a file written anew with its folders.
std::string fileText(const std::string& path);
void writeFileText(const std::string& path, const std::string& text);

// The UID in an event or reminder id that olvex-apple printed: the id names the item's
// collection first ("<account>/<folder>/<uid>"), and an occurrence's start after a "|".
std::string uidOfId(const std::string& id);

// Path of the built olvex-apple.
std::string olvexApplePath();

}  // namespace olvex::e2e
