// Output that cannot be written: a full device, a reader that has gone, a line past the bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace olvex::e2e {
namespace {

struct Ended {
    int status = -1;  // exit status, or 128 + signal number
    std::string err;
};

// Runs olvex-apple with the given descriptors as standard input and output, with SIGPIPE at
// its default or ignored as a host may leave it, and waits for it to end.
Ended runWith(const std::vector<std::string>& words, int inFd, int outFd, bool sigpipeIgnored) {
    std::string program = olvexApplePath();
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), words.begin(), words.end());
    std::vector<std::string> envText{"HOME=" + scratchDirectory("home"), "TZ=UTC"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            envText.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> argv, envp;
    for (auto& s : argvText) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);

    int err[2];
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, sigpipeIgnored ? 0 : POSIX_SPAWN_SETSIGDEF);
    // An ignored signal stays ignored across exec.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    if (sigpipeIgnored) sigaction(SIGPIPE, &ignore, &previous);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (sigpipeIgnored) sigaction(SIGPIPE, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(err[1]);
    Ended ended;
    if (rc != 0) {
        ADD_FAILURE() << "spawn: " << std::strerror(rc);
        close(err[0]);
        return ended;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ended.err.append(buffer, static_cast<size_t>(n));
    }
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
}

// A regular file holding `text`, opened for reading, so its offset shows how far a reader got.
int fileWith(const std::string& text) {
    std::string path = scratchDirectory("input") + "/lines";
    std::ofstream(path) << text;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(OutputEndToEnd, AOneShotCommandThatCannotWriteFails) {
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int empty = fileWith("");
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--version"}, {}, {"status"}, {"messages", "chats"}}) {
        SCOPED_TRACE(words.empty() ? "(usage)" : words[0]);
        Ended ended = runWith(words, empty, full, false);
        if (words.size() == 2) {
            // No store: the failure document goes to standard error as usual.
            EXPECT_EQ(ended.status, 1);
            EXPECT_EQ(ended.err.rfind("{\"error\":\"not_found\"", 0), 0u) << ended.err;
            continue;
        }
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err, "olvex-apple: could not write the output: No space left on device\n");
    }
    close(empty);
    close(full);
}

TEST(OutputEndToEnd, AOneShotCommandWhoseReaderHasGoneFails) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        close(out[0]);
        int empty = fileWith("");
        Ended ended = runWith({"status"}, empty, out[1], ignored);
        EXPECT_EQ(ended.status, 1) << "not killed by SIGPIPE";
        EXPECT_EQ(ended.err, "olvex-apple: could not write the output: Broken pipe\n");
        close(out[1]);
        close(empty);
    }
}

TEST(OutputEndToEnd, TheToolServerEndsAtOnceWhenItsReaderHasGone) {
    std::string pings;
    const size_t queued = 200000;
    for (size_t i = 0; i < queued; ++i)
        pings += "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        close(out[0]);
        int input = fileWith(pings);
        Ended ended = runWith({"mcp"}, input, out[1], ignored);
        EXPECT_EQ(ended.status, 0);
        EXPECT_EQ(ended.err, "");
        // The server shares the input's offset: it stopped reading soon after the first answer.
        off_t consumed = lseek(input, 0, SEEK_CUR);
        EXPECT_LT(consumed, static_cast<off_t>(pings.size() / 10));
        close(out[1]);
        close(input);
    }
}

TEST(OutputEndToEnd, TheToolServerFailsWhenItsOutputIsFull) {
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int input = fileWith("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    Ended ended = runWith({"mcp"}, input, full, false);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "olvex-apple: could not write the output: No space left on device\n");
    close(input);
    close(full);
}

TEST(OutputEndToEnd, ALineOverTheBoundIsAParseErrorInBoundedMemory) {
    // 64 MiB of "[0,0,...": kept and parsed whole, it took gigabytes. The input is written to a
    // file piece by piece, so that this test's own memory stays small too (a spawned child
    // counts its parent's memory until it executes the program).
    std::string dir = scratchDirectory("long-line");
    {
        std::ofstream file(dir + "/input");
        std::string piece = "[";
        while (piece.size() < (64u << 10)) piece += "0,";
        for (int i = 0; i < 1024; ++i) file << piece;
        file << "0]\n{\"id\":7,\"method\":\"ping\"}\n";
    }
    int input = open((dir + "/input").c_str(), O_RDONLY | O_CLOEXEC);
    int output = open((dir + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    Ended ended = runWith({"mcp"}, input, output, false);
    close(input);
    close(output);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "");
    std::ifstream written(dir + "/output");
    std::string out((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out,
              "{\"error\":{\"code\":-32700,\"message\":\"Parse "
              "error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 128 * 1024) << "peak resident KiB of the server";
}

}  // namespace
}  // namespace olvex::e2e
