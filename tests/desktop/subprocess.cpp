#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace olvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

Subprocess::Subprocess(const Options& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string_view::npos)
            env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.env) env[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(options.quiet ? devnull : out[1], 1);
        dup2(options.quiet ? devnull : err[1], 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // A write to a program that has ended must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
}

Subprocess::~Subprocess() {
    closeStdin();
    if (!status_) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

void Subprocess::write(std::string_view bytes) {
    while (!bytes.empty() && in_ >= 0) {
        ssize_t n = ::write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

void Subprocess::closeStdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

bool Subprocess::readable(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, int(left.count()));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (!readable(out_, deadline)) return std::nullopt;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, size_t(n));
    }
}

std::string Subprocess::readBytes(size_t count, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (pending_.size() < count) {
        if (!readable(out_, deadline)) break;
        std::string buffer(std::min<size_t>(count - pending_.size(), 65536), '\0');
        ssize_t n = read(out_, buffer.data(), buffer.size());
        if (n <= 0) break;
        pending_.append(buffer.data(), size_t(n));
    }
    std::string bytes = pending_.substr(0, std::min(count, pending_.size()));
    pending_.erase(0, bytes.size());
    return bytes;
}

size_t Subprocess::drainStdout() {
    size_t total = pending_.size();
    pending_.clear();
    char buffer[65536];
    while (readable(out_, Clock::now())) {
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        total += size_t(n);
    }
    return total;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (Clock::now() >= deadline) break;
        usleep(2000);
    }
    return status_;
}

std::string Subprocess::stderrText() {
    std::string text;
    char buffer[4096];
    while (readable(err_, Clock::now() + std::chrono::seconds(2))) {
        ssize_t n = read(err_, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

void Subprocess::kill(int signal) {
    ::kill(pid_, signal);
}

Outcome runToEnd(const Subprocess::Options& options, std::chrono::milliseconds timeout) {
    Subprocess process(options);
    process.closeStdin();
    Outcome outcome;
    auto deadline = Clock::now() + timeout;
    while (auto line = process.readLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
        outcome.out += *line + "\n";
    outcome.status = process.wait(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    outcome.err = process.stderrText();
    return outcome;
}

std::string scratchDirectory(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(OLVEX_TEST_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace olvex::testing
