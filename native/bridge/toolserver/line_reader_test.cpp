#include "toolserver/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace olvex {
namespace {

// Every line the reader yields for input written to a pipe in the given pieces; a line over the
// bound shows as "<too long>".
std::vector<std::string> linesOf(const std::vector<std::string>& pieces,
                                 size_t maxLine = kMaxLineBytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (const auto& piece : pieces) {
            size_t done = 0;
            while (done < piece.size()) {
                ssize_t n = write(fds[1], piece.data() + done, piece.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        }
        close(fds[1]);
    });
    std::vector<std::string> lines;
    LineReader reader(fds[0], maxLine);
    std::string_view line;
    for (LineRead read; (read = reader.next(line)) != LineRead::end;) {
        lines.emplace_back(read == LineRead::line ? std::string(line) : "<too long>");
    }
    writer.join();
    close(fds[0]);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLineFeedsWhereverTheReadsEnd) {
    EXPECT_EQ(linesOf({}), Lines{});
    EXPECT_EQ(linesOf({"\n"}), Lines{""});
    EXPECT_EQ(linesOf({"a\nb\n"}), (Lines{"a", "b"}));
    EXPECT_EQ(linesOf({"a\n\n\nb"}), (Lines{"a", "", "", "b"})) << "last line without a line feed";
    EXPECT_EQ(linesOf({"ab", "c\nd", "e", "\n", "f"}), (Lines{"abc", "de", "f"}));
    EXPECT_EQ(linesOf({"x\r\n"}), Lines{"x\r"}) << "only the line feed ends a line";
    EXPECT_EQ(linesOf({std::string("a\0b\n", 4)}), Lines{std::string("a\0b", 3)});
}

TEST(LineReader, ReadsLinesOfManyMebibytes) {
    std::string huge(5 * 1024 * 1024 + 17, 'x');
    huge[12345] = 'y';
    std::vector<std::string> pieces{"short\n", huge.substr(0, 100000), huge.substr(100000) + "\n",
                                    "after\n", huge};
    EXPECT_EQ(linesOf(pieces), (Lines{"short", huge, "after", huge}));
}

TEST(LineReader, LinesOverTheBoundAreSkippedToTheirEnd) {
    const std::string five = "12345";
    EXPECT_EQ(linesOf({"12345\n123456\nok\n"}, 5), (Lines{five, "<too long>", "ok"}));
    EXPECT_EQ(linesOf({"123", "456", "789\nok"}, 5), (Lines{"<too long>", "ok"}));
    EXPECT_EQ(linesOf({"ok\n", "1234567"}, 5), (Lines{"ok", "<too long>"}))
        << "an overlong last line without a line feed";
    EXPECT_EQ(linesOf({"12345"}, 5), Lines{five});

    // Many times the bound, in reads of every size, ending in a line that is kept.
    std::string huge(3 * kMaxLineBytes + 1, '[');
    EXPECT_EQ(linesOf({huge.substr(0, 7), huge.substr(7) + "\n", "{}\n"}),
              (Lines{"<too long>", "{}"}));
}

}  // namespace
}  // namespace olvex
