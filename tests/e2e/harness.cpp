#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace olvex::e2e {
namespace {

nlohmann::json parseOneLine(const std::string& text, const char* stream) {
    EXPECT_FALSE(text.empty()) << stream << " is empty";
    if (text.empty()) return nullptr;
    EXPECT_EQ(text.back(), '\n') << stream << " does not end in a line feed";
    EXPECT_EQ(text.find('\n'), text.size() - 1) << stream << " holds more than one line";
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << stream << " is not JSON: " << e.what() << "\n" << text;
        return nullptr;
    }
}

}  // namespace

nlohmann::json Outcome::outJson() const {
    return parseOneLine(out, "standard output");
}
nlohmann::json Outcome::errJson() const {
    return parseOneLine(err, "standard error");
}

std::string olvexApplePath() {
    return OLVEX_APPLE_PATH;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string uidOfId(const std::string& id) {
    std::string item = id.substr(0, id.find('|'));
    size_t folder = item.find('/');
    size_t uid = folder == std::string::npos ? folder : item.find('/', folder + 1);
    return uid == std::string::npos ? item : item.substr(uid + 1);
}

std::string scratchDirectory(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    std::filesystem::path dir = std::filesystem::path(OLVEX_TEST_TMP) / "e2e" / test / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

namespace {

// A program's argument and environment texts, as run and start give them.
struct Invocation {
    std::string program;
    std::vector<std::string> argvText, envText;
    std::vector<char*> argv, envp;

    Invocation(const Invocation&) = delete;
    Invocation(const std::vector<std::string>& words, const RunOptions& options) {
        program = options.program.empty() ? olvexApplePath() : options.program;
        argvText = {program};
        argvText.insert(argvText.end(), words.begin(), words.end());
        std::string home = options.home.empty() ? scratchDirectory("home") : options.home;
        envText = {"HOME=" + home, "TZ=" + options.tz, "PATH=/usr/local/bin:/usr/bin:/bin"};
        // Sanitizer settings pass through so that a sanitizer build reports the same way here.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (options.env.count(name)) continue;
            if (const char* value = std::getenv(name))
                envText.push_back(std::string(name) + "=" + value);
        }
        for (const auto& [k, v] : options.env) envText.push_back(k + "=" + v);
        for (auto& s : argvText) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envText) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

}  // namespace

int start(const std::vector<std::string>& words, const RunOptions& options) {
    Invocation call(words, options);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, call.program.c_str(), &actions, nullptr, call.argv.data(),
                         call.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "spawn " << call.program << ": " << std::strerror(rc);
        return -1;
    }
    return pid;
}

int finish(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Outcome run(const std::vector<std::string>& words, const RunOptions& options) {
    Invocation call(words, options);
    const std::string& program = call.program;
    auto& argv = call.argv;
    auto& envp = call.envp;

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        ADD_FAILURE() << "spawn " << program << ": " << std::strerror(rc);
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return {};
    }

    Outcome outcome;
    size_t written = 0;
    int inFd = inPipe[1];
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (outOpen || errOpen) {
        int wait = -1;
        if (options.timeoutSeconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, wait) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w =
                    write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == outPipe[0];
            if (r <= 0) {
                (isOut ? outOpen : errOpen) = false;
            } else {
                (isOut ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(r));
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.peakKilobytes = usage.ru_maxrss;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace olvex::e2e
