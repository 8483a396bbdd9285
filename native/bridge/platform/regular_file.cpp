#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace olvex::platform {
namespace {

// Closes the descriptor and fails with `error`, keeping errno as the caller's answer.
int failWith(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

int openRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused just below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failWith(fd, errno);
    if (S_ISDIR(info.st_mode)) return failWith(fd, EISDIR);
    if (!S_ISREG(info.st_mode)) return failWith(fd, kNotRegularFile);
    // Reads of a regular file never wait; clearing the flag keeps them plain blocking reads.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failWith(fd, errno);
    return fd;
}

int probeRegularFile(const std::string& path) {
    int fd = openRegularFile(path);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int readRegularFile(const std::string& path, size_t maxBytes, std::string& contents) {
    contents.clear();
    int fd = openRegularFile(path);
    if (fd < 0) return errno;
    char buffer[16 * 1024];
    int error = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        if (contents.size() + static_cast<size_t>(n) > maxBytes) {
            error = EFBIG;
            break;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (error != 0) contents.clear();
    return error;
}

std::string openErrorText(int error) {
    return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

}  // namespace olvex::platform
