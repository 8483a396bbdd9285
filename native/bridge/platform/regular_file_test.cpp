#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

// Every kind of file a profile path can hold, and what opening it as a regular file answers.
// None of them may block: a FIFO without a writer is the case that used to hang.
TEST(RegularFile, OnlyRegularFilesOpenAndNothingBlocks) {
    platform::testing::ScopedHome home;
    const fs::path dir = home.path();
    std::ofstream(dir / "plain") << "contents";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "plain", dir / "link-to-plain");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink(dir / "gone", dir / "dangling");
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (dir / "socket").string();
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(dir / "plain").string(), 0},
        {(dir / "link-to-plain").string(), 0},
        {(dir / "fifo").string(), kNotRegularFile},
        {(dir / "link-to-fifo").string(), kNotRegularFile},
        {socketPath, kNotRegularFile},
        {"/dev/null", kNotRegularFile},
        {(dir / "folder").string(), EISDIR},
        {(dir / "dangling").string(), ENOENT},
        {(dir / "missing").string(), ENOENT},
        {(dir / "plain" / "below-a-file").string(), ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(probeRegularFile(c.path), c.error);
        std::string contents = "stale";
        EXPECT_EQ(readRegularFile(c.path, 100, contents), c.error);
        EXPECT_EQ(contents, c.error == 0 ? "contents" : "");
    }
    ::close(sock);
}

TEST(RegularFile, ReadIsBoundedAndDescriptorBlocks) {
    platform::testing::ScopedHome home;
    std::string path = home.touch("eight");
    std::ofstream(path) << "12345678";
    std::string contents;
    EXPECT_EQ(readRegularFile(path, 8, contents), 0);
    EXPECT_EQ(contents, "12345678");
    EXPECT_EQ(readRegularFile(path, 7, contents), EFBIG);
    EXPECT_EQ(contents, "");

    int fd = openRegularFile(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

}  // namespace
}  // namespace olvex::platform
