#include "platform/linux/vdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "frame/text.h"
#include "platform/regular_file.h"
#include "support/write_all.h"

namespace olvex::platform::vdir {
namespace fs = std::filesystem;
namespace {

std::vector<fs::path> sortedEntries(const fs::path& dir, bool wantDirectories) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        bool isDirectory = it->is_directory(statError);
        if (statError) continue;
        if (wantDirectories ? isDirectory : it->is_regular_file(statError) && !statError) {
            out.push_back(it->path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<Collection> scanCollections(const fs::path& root) {
    std::vector<Collection> out;
    for (const auto& account : sortedEntries(root, true)) {
        for (const auto& dir : sortedEntries(account, true)) {
            Collection c{dir.filename().string(), {}, account.filename().string(), dir};
            if (auto name = readRegularFile(dir / "displayname", 64 << 10))
                c.title = trimWhitespace(*name);
            if (c.title.empty()) c.title = c.id;
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::vector<fs::path> itemFiles(const fs::path& collection) {
    auto files = sortedEntries(collection, false);
    std::erase_if(files, [](const fs::path& p) {
        auto name = p.filename().string();
        return p.extension() != ".ics" || name.front() == '.';
    });
    return files;
}

std::optional<std::string> readRegularFile(const fs::path& path, size_t maxSize) {
    std::string text;
    if (platform::readRegularFile(path.string(), maxSize, text) != 0) return std::nullopt;
    return text;
}

CollectionLock::CollectionLock(const fs::path& collection) {
    fd_ = ::open(collection.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("Cannot open " + collection.string() + ": " +
                                 std::strerror(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int saved = errno;
            ::close(fd_);
            throw std::runtime_error("Cannot lock " + collection.string() + ": " +
                                     std::strerror(saved));
        }
    }
}

// Closing the descriptor releases the lock.
CollectionLock::~CollectionLock() {
    ::close(fd_);
}

void writeFileAtomically(const fs::path& path, const std::string& text) {
    std::random_device random;
    std::string name(1, '.');
    name.append(path.filename().string()).append(".tmp-").append(std::to_string(random()));
    auto temporary = path.parent_path() / name;
    auto fail = [&](const std::string& what) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error("Cannot " + what + " " + path.string() + ": " +
                                 std::strerror(saved));
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("create a file beside");
    bool written = support::writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written) fail("write");
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("replace");
}

}  // namespace olvex::platform::vdir
