// olvex-apple mcp under a long stream of mixed lines: every request answered once, in order,
// with memory that does not grow with the number of lines.
#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "server_process.h"

namespace olvex::e2e {
namespace {

using Json = nlohmann::json;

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
