// olvex-apple mcp under a long stream of mixed lines: every request answered once, in order,
// with memory that does not grow with the number of lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "harness.h"

namespace olvex::e2e {
namespace {

using Json = nlohmann::json;

// olvex-apple mcp running as a child: lines go in while answers come out, and its resident
// memory can be read between two batches.
class Server {
  public:
    Server() {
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
        std::string home = "HOME=" + scratchDirectory("home");
        std::vector<char*> argv{program.data(), const_cast<char*>("mcp"), nullptr};
        std::vector<std::string> envText{home, "TZ=UTC"};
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
    // (a whole line). With an empty `until` it returns once the input is written, or, when the
    // input is already closed, once the output ends.
    void pump(const std::string& input, const std::string& until) {
        size_t written = 0;
        std::vector<char> buffer(1 << 16);
        auto done = [&] {
            if (written < input.size()) return false;
            if (until.empty()) return in_ >= 0 || (out_ < 0 && err_ < 0);
            return out.size() >= until.size() &&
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

// Input lines and the id of every answer they must get, in order (null for a parse error).
struct Script {
    std::string input;
    std::vector<Json> ids;

    void line(const std::string& text, std::optional<Json> id = std::nullopt) {
        input += text + "\n";
        if (id) ids.push_back(*id);
    }
};

void shortLines(Script& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
        const std::string n = std::to_string(i);
        if (i % 5000 == 4999) {
            s.line(R"({"id":"list-)" + n + R"(","method":"tools/list"})", "list-" + n);
            continue;
        }
        switch (i % 8) {
            case 0:
                s.line(R"({"jsonrpc":"2.0","id":)" + n + R"(,"method":"ping"})", i);
                break;
            case 1:
                s.line("garbage " + n + " {", nullptr);
                break;
            case 2:
                s.line(
                    R"({"id":)" + n +
                        R"(,"method":"tools/call","params":{"name":"mac_notes_search","arguments":{"query":"q"}}})",
                    i);
                break;
            case 3:
                s.line(i % 16 == 3 ? "" : "   ");
                break;
            case 4:
                s.line(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"n":)" + n +
                       "}}");
                break;
            case 5:
                s.line("[" + n + "]", nullptr);
                break;
            case 6:
                s.line(R"({"id":"s-)" + n + R"(","method":"resources/list"})", "s-" + n);
                break;
            case 7:
                s.line(
                    R"({"id":)" + n +
                        R"(,"method":"tools/call","params":{"name":"mac_calendar_search","arguments":{"limit":0}}})",
                    i);
                break;
        }
    }
}

// One line of several mebibytes, of the given kind.
void hugeLine(Script& s, size_t kind) {
    const size_t mib = 1024 * 1024;
    static const std::string numbers = [&] {
        std::string text = "[0";
        while (text.size() < 3 * mib) text += ",1234567";
        return text + "]";
    }();
    const std::string n = std::to_string(s.ids.size());
    switch (kind % 5) {
        case 0:
            s.line(R"({"id":"huge-)" + n + R"(","method":"ping","params":{"pad":")" +
                       std::string(4 * mib, 'p') + R"("}})",
                   "huge-" + n);
            break;
        case 1:
            s.line(std::string(5 * mib, 'g'), nullptr);
            break;
        case 2:
            s.line(
                R"({"id":"huge-)" + n +
                    R"(","method":"tools/call","params":{"name":"mac_calendar_create_event","arguments":{"title":")" +
                    std::string(3 * mib, 't') + R"("}}})",
                "huge-" + n);
            break;
        case 3:
            s.line(numbers, nullptr);
            break;
        case 4:
            s.line(R"({"id":)" + numbers + R"(,"method":"ping"})", Json::parse(numbers));
            break;
    }
}

std::vector<Json> answeredIds(const std::string& out) {
    std::vector<Json> ids;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "output does not end in a line feed";
            break;
        }
        Json answer = Json::parse(out.begin() + start, out.begin() + end);
        ids.push_back(answer.value("id", Json("(no id)")));
        start = end + 1;
    }
    return ids;
}

TEST(Stress, AHundredThousandMixedLinesAreAnsweredOnceInOrderInBoundedMemory) {
    Server server;
    std::vector<Json> expected;
    std::vector<long> resident;
    // Ten batches of ten thousand short lines with long lines among them: the first batch holds
    // every kind of long line, each later one the kind its number names (modulo 5).
    const size_t batches = 10, perBatch = 10000;
    for (size_t batch = 0; batch < batches; ++batch) {
        Script s;
        shortLines(s, batch * perBatch, perBatch / 2);
        if (batch == 0) {
            for (size_t kind = 0; kind < 5; ++kind) hugeLine(s, kind);
        } else {
            hugeLine(s, batch);
        }
        shortLines(s, batch * perBatch + perBatch / 2, perBatch / 2);
        const std::string mark = "mark-" + std::to_string(batch);
        s.line(R"({"id":")" + mark + R"(","method":"ping"})", mark);
        expected.insert(expected.end(), s.ids.begin(), s.ids.end());
        server.pump(s.input, R"({"id":")" + mark +
                                 R"(","jsonrpc":"2.0","result":{}})"
                                 "\n");
        resident.push_back(server.residentKiB());
    }
    // The last line has no line feed; it is answered when the input ends.
    expected.push_back("end");
    EXPECT_EQ(server.finish(R"({"id":"end","method":"ping"})"), 0);
    EXPECT_EQ(server.err, "");

    std::vector<Json> ids = answeredIds(server.out);
    ASSERT_EQ(ids.size(), expected.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != expected[i]) {
            ADD_FAILURE() << "answer " << i << " has id " << ids[i].dump().substr(0, 80)
                          << ", expected " << expected[i].dump().substr(0, 80);
            break;
        }
    }

    std::cout << "resident memory after each batch (KiB):";
    for (long kib : resident) std::cout << " " << kib;
    std::cout << "\n";
    // Under the address sanitizer freed memory is held back on purpose, so there the answers
    // are checked and the memory is not.
#if !defined(__SANITIZE_ADDRESS__)
    // What a batch leaves resident depends on its long line; five batches (fifty thousand short
    // lines) later, the same kind of long line must leave the same memory.
    for (size_t batch = 1; batch + 5 < batches; ++batch) {
        EXPECT_LE(resident[batch + 5], resident[batch] + 2048)
            << "memory grew with the number of lines between batches " << batch << " and "
            << batch + 5;
    }
#endif
}

}  // namespace
}  // namespace olvex::e2e
