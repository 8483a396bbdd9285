#pragma once
// olvex-apple mcp as a child process that a test talks to line by line.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace olvex::e2e {

// olvex-apple mcp running as a child: lines go in while answers come out, and its resident
// memory can be read between two batches.
class Server {
  public:
    explicit Server(const std::string& home = scratchDirectory("home")) {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::string program = olvexApplePath();
        std::string homeVariable = "HOME=" + home;
        std::vector<char*> argv{program.data(), const_cast<char*>("mcp"), nullptr};
        std::vector<std::string> envText{homeVariable, "TZ=UTC"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                envText.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& text : envText) envp.push_back(text.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        if (rc != 0) ADD_FAILURE() << "spawn: " << std::strerror(rc);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }

    // Writes `input` while collecting output, then waits until the output ends with `until`
    // (a whole line) and holds more than `after` bytes. With an empty `until` it returns once the
    // input is written, or, when the input is already closed, once the output ends.
    void pump(const std::string& input, const std::string& until, size_t after = 0) {
        size_t written = 0;
        std::vector<char> buffer(1 << 16);
        auto done = [&] {
            if (written < input.size()) return false;
            if (until.empty()) return in_ >= 0 || (out_ < 0 && err_ < 0);
            return out.size() >= until.size() && out.size() > after &&
                   out.compare(out.size() - until.size(), until.size(), until) == 0;
        };
        while (!done()) {
            pollfd fds[3];
            int n = 0;
            if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
            if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
            if (in_ >= 0 && written < input.size()) fds[n++] = {in_, POLLOUT, 0};
            if (n == 0) break;
            if (poll(fds, n, 60000) <= 0) {
                if (errno == EINTR) continue;
                ADD_FAILURE() << "the server stopped answering";
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (!fds[i].revents) continue;
                if (fds[i].fd == in_) {
                    ssize_t w = write(in_, input.data() + written,
                                      std::min<size_t>(input.size() - written, 1 << 16));
                    if (w > 0) written += static_cast<size_t>(w);
                    if (w < 0) return;
                    continue;
                }
                int& fd = fds[i].fd == out_ ? out_ : err_;
                ssize_t r = read(fd, buffer.data(), buffer.size());
                if (r > 0) {
                    (&fd == &out_ ? out : err).append(buffer.data(), static_cast<size_t>(r));
                } else {
                    close(fd);
                    fd = -1;
                }
            }
        }
    }

    long residentKiB() const {
        std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    // Writes the last input, ends it, and waits for the exit status.
    int finish(const std::string& last) {
        pump(last, "");
        close(in_);
        in_ = -1;
        pump("", "");
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out, err;

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace olvex::e2e
