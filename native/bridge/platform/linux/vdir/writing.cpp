#include "platform/linux/vdir/writing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/linux/vdir/collections.h"

namespace olvex::platform::vdir {
namespace fs = std::filesystem;
namespace {

FileCalls systemCalls;
FileCalls* current = &systemCalls;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error("Cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

void refuseOversize(const fs::path& path, std::string_view text) {
    if (text.size() > kMaxItemFileSize) {
        throw std::runtime_error("Cannot write " + path.string() + ": it would hold " +
                                 std::to_string(text.size()) + " bytes, more than the " +
                                 std::to_string(kMaxItemFileSize >> 20) +
                                 " MiB a file of the store may hold; nothing was written.");
    }
}

bool isLeftover(const std::string& name) {
    // .NAME.tmp-DIGITS, as temporaryBeside makes them
    size_t mark = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return false;
    size_t digits = mark + 5;
    return digits < name.size() &&
           name.find_first_not_of("0123456789", digits) == std::string::npos;
}

fs::path temporaryBeside(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name(1, '.');
    name.append(path.filename().string()).append(".tmp-");
    name.append(std::to_string(random() % 1000000000000));
    return path.parent_path() / name;
}

// The file a path names after symbolic links (a dangling link names where it points).
fs::path throughLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return path;
        fs::path target = fs::read_symlink(path, error);
        if (error) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw std::runtime_error("Cannot write " + path.string() + ": too many symbolic links");
}

void writeAll(int fd, std::string_view text) {
    FileCalls& calls = fileCalls();
    while (!text.empty()) {
        ssize_t n = calls.write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            throw errno;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void syncDirectory(const fs::path& directory) {
    FileCalls& calls = fileCalls();
    int fd = calls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail("open the directory", directory, errno);
    int synced = calls.fsync(fd);
    int error = errno;
    calls.close(fd);
    if (synced != 0) fail("flush the directory", directory, error);
}

// A new hidden file beside `path` holding text, flushed and closed; removed again on failure.
fs::path writeTemporary(const fs::path& path, std::string_view text, const struct stat* like) {
    FileCalls& calls = fileCalls();
    fs::path temporary = temporaryBeside(path);
    int fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("create a file beside", path, errno);
    int error = 0;
    try {
        if (like && calls.fchmod(fd, like->st_mode & 07777) != 0) throw errno;
        writeAll(fd, text);
        if (calls.fsync(fd) != 0) throw errno;
    } catch (int e) {
        error = e;
    }
    if (calls.close(fd) != 0 && !error) error = errno;
    if (error) {
        calls.unlink(temporary.c_str());
        fail("write", path, error);
    }
    return temporary;
}

// ---- two-file steps -----------------------------------------------------------------------

// What a file holds, as an intent record names it: absent, or its size and FNV-1a hash.
struct Fingerprint {
    bool present = false;
    size_t size = 0;
    uint64_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprintOf(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return {true, text.size(), hash};
}

Fingerprint fingerprintOfFile(const fs::path& path) {
    auto text = readRegularFile(path);
    return text ? fingerprintOf(std::string_view(*text)) : Fingerprint{};
}

std::string fingerprintText(const Fingerprint& f) {
    if (!f.present) return "absent";
    std::ostringstream out;
    out << f.size << ':' << std::hex << f.hash;
    return out.str();
}

std::optional<Fingerprint> parseFingerprint(const std::string& text) {
    if (text == "absent") return Fingerprint{};
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
    Fingerprint f{true};
    try {
        size_t used = 0;
        f.size = std::stoull(text.substr(0, colon), &used);
        if (used != colon) return std::nullopt;
        f.hash = std::stoull(text.substr(colon + 1), &used, 16);
        if (used != text.size() - colon - 1) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return f;
}

// A path on one line of the record: backslashes and line ends escaped.
std::string escapedPath(const fs::path& path) {
    std::string out;
    for (char c : path.string()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescapedPath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

constexpr const char* kIntentHeader = "olvex-apple intent 1";

// The step as its record holds it: the source as it was and as the step leaves it, and the new
// file with what it holds.
struct Intent {
    fs::path source;
    Fingerprint sourceBefore, sourceAfter;
    fs::path created;
    Fingerprint createdText;
};

std::string recordText(const Intent& intent) {
    return std::string(kIntentHeader) + "\nsource " + fingerprintText(intent.sourceBefore) + " " +
           escapedPath(intent.source) + "\nafter " + fingerprintText(intent.sourceAfter) +
           "\ncreated " + fingerprintText(intent.createdText) + " " + escapedPath(intent.created) +
           "\n";
}

std::optional<Intent> parseRecord(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kIntentHeader) return std::nullopt;
    Intent intent;
    auto field = [&](const std::string& key, Fingerprint& f, fs::path* path) {
        if (!std::getline(in, line) || line.rfind(key + " ", 0) != 0) return false;
        std::string rest = line.substr(key.size() + 1);
        size_t space = path ? rest.find(' ') : rest.size();
        if (space == std::string::npos) return false;
        auto parsed = parseFingerprint(rest.substr(0, space));
        if (!parsed) return false;
        f = *parsed;
        if (path) *path = unescapedPath(rest.substr(space + 1));
        return !path || !path->empty();
    };
    if (!field("source", intent.sourceBefore, &intent.source) ||
        !field("after", intent.sourceAfter, nullptr) ||
        !field("created", intent.createdText, &intent.created)) {
        return std::nullopt;
    }
    return intent;
}

fs::path recordOf(const fs::path& collection) {
    return collection / kIntentRecordName;
}

std::optional<Intent> readRecord(const fs::path& collection, bool& damaged) {
    damaged = false;
    auto text = readRegularFile(recordOf(collection), 1 << 16);
    if (!text) return std::nullopt;
    auto intent = parseRecord(*text);
    damaged = !intent;
    return intent;
}

// Finishes or undoes the step of the collection's record, under the locks of both collections;
// true when it was done. A damaged record goes unread: records are written whole or not at all.
// Throws when the new file cannot be taken back; the record then stays for the next try.
bool settleRecord(const fs::path& collection) {
    bool damaged = false;
    auto intent = readRecord(collection, damaged);
    bool done = false;
    if (intent) {
        done = fingerprintOfFile(intent->source) == intent->sourceAfter;
        if (!done && fingerprintOfFile(intent->created) == intent->createdText) {
            removeFile(intent->created);
        }
    }
    if (intent || damaged) removeFile(recordOf(collection));
    return done;
}

// The collections this process holds the lock of, so that settling a step takes none twice.
std::mutex heldMutex;
std::map<fs::path, int> held;

void noteHeld(const fs::path& collection, int change) {
    std::lock_guard guard(heldMutex);
    if ((held[collection] += change) <= 0) held.erase(collection);
}

bool isHeld(const fs::path& collection) {
    std::lock_guard guard(heldMutex);
    return held.count(collection) > 0;
}

int lockDirectory(const fs::path& collection) {
    int fd = ::open(collection.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open", collection, errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int saved = errno;
            ::close(fd);
            fail("lock", collection, saved);
        }
    }
    return fd;
}

void relock(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Settles the record of a collection whose lock `fd` holds. The other collection's lock is
// taken in path order: ours is let go and taken again when the other comes first.
void settleHeld(const fs::path& collection, int fd) {
    bool damaged = false;
    auto intent = readRecord(collection, damaged);
    if (!intent && !damaged) return;
    fs::path other = intent ? intent->created.parent_path() : collection;
    int otherFd = -1;
    std::error_code error;
    // A folder that is gone holds no new file to take back, and needs no lock.
    if (other != collection && !isHeld(other) && fs::is_directory(other, error)) {
        if (other < collection) {
            ::flock(fd, LOCK_UN);
            try {
                otherFd = lockDirectory(other);
            } catch (...) {
                relock(fd);
                throw;
            }
            relock(fd);
        } else {
            otherFd = lockDirectory(other);
        }
        noteHeld(other, 1);
    }
    auto release = [&] {
        if (otherFd < 0) return;
        noteHeld(other, -1);
        ::close(otherFd);
    };
    try {
        settleRecord(collection);
    } catch (...) {
        release();
        throw;
    }
    release();
}

// Gives the finished temporary file the name, only when nothing has it yet: 0, or the errno.
int linkAs(const fs::path& temporary, const fs::path& name) {
    FileCalls& calls = fileCalls();
    int linked = calls.link(temporary.c_str(), name.c_str());
    if (linked != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
        // Without hard links: take the name with an empty file, then rename over it.
        int fd = calls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        linked = fd < 0 ? -1 : calls.close(fd) | calls.rename(temporary.c_str(), name.c_str());
    }
    return linked == 0 ? 0 : errno;
}

fs::path candidate(const fs::path& directory, const std::string& stem, const std::string& extension,
                   int n) {
    return n == 1 ? directory / (stem + extension)
                  : directory / (stem + "-" + std::to_string(n) + extension);
}

}  // namespace

int FileCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t FileCalls::write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}
int FileCalls::fsync(int fd) {
    return ::fsync(fd);
}
int FileCalls::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileCalls::close(int fd) {
    return ::close(fd);
}
int FileCalls::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileCalls::link(const char* from, const char* to) {
    return ::link(from, to);
}
int FileCalls::unlink(const char* path) {
    return ::unlink(path);
}

FileCalls& fileCalls() {
    return *current;
}

ScopedFileCalls::ScopedFileCalls(FileCalls& calls) : previous_(current) {
    current = &calls;
}
ScopedFileCalls::~ScopedFileCalls() {
    current = previous_;
}

CollectionLock::CollectionLock(const fs::path& collection) : path_(collection) {
    fd_ = lockDirectory(collection);
    noteHeld(path_, 1);
    std::error_code error;
    for (fs::directory_iterator it(collection, error), end; !error && it != end;
         it.increment(error)) {
        if (isLeftover(it->path().filename().string())) fileCalls().unlink(it->path().c_str());
    }
    try {
        settleHeld(path_, fd_);
    } catch (const std::exception&) {
        // Left for the next lock holder: the record stays until the step can be settled.
    }
}

// Closing the descriptor releases the lock.
CollectionLock::~CollectionLock() {
    noteHeld(path_, -1);
    ::close(fd_);
}

void writeFileAtomically(const fs::path& path, std::string_view text) {
    refuseOversize(path, text);
    fs::path file = throughLinks(path);
    struct stat old {};
    bool replacing = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    fs::path temporary = writeTemporary(file, text, replacing ? &old : nullptr);
    if (fileCalls().rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        fileCalls().unlink(temporary.c_str());
        fail("replace", file, error);
    }
    // The new text is in place, flushed: a directory that cannot be flushed now does not make
    // the write a failure, which would report a change as not made.
    try {
        syncDirectory(file.parent_path());
    } catch (const std::runtime_error&) {
    }
}

fs::path createFileExclusively(const fs::path& directory, const std::string& stem,
                               const std::string& extension, std::string_view text) {
    fs::path first = directory / (stem + extension);
    refuseOversize(first, text);
    fs::path temporary = writeTemporary(first, text, nullptr);
    for (int n = 1; n <= 1000; ++n) {
        fs::path name = candidate(directory, stem, extension, n);
        int error = linkAs(temporary, name);
        if (error == 0) {
            fileCalls().unlink(temporary.c_str());
            syncDirectory(directory);
            return name;
        }
        if (error != EEXIST) {
            fileCalls().unlink(temporary.c_str());
            fail("create", name, error);
        }
    }
    fileCalls().unlink(temporary.c_str());
    fail("find a free name for", first, EEXIST);
}

fs::path writeTwoFiles(const fs::path& source, std::string_view sourceBefore,
                       std::optional<std::string_view> sourceAfter, const fs::path& directory,
                       const std::string& stem, const std::string& extension,
                       std::string_view created) {
    fs::path first = directory / (stem + extension);
    refuseOversize(first, created);
    if (sourceAfter) refuseOversize(source, *sourceAfter);
    const fs::path collection = source.parent_path();
    Intent intent{source,
                  fingerprintOf(sourceBefore),
                  sourceAfter ? fingerprintOf(*sourceAfter) : Fingerprint{},
                  {},
                  fingerprintOf(created)};
    // The new file is written whole before anything of the store changes; its temporary name
    // is one the lock sweeps.
    fs::path temporary = writeTemporary(first, created, nullptr);
    auto undo = [&](const std::exception& failure) {
        fileCalls().unlink(temporary.c_str());
        try {
            if (settleRecord(collection)) return;  // the last file was written after all
        } catch (const std::exception&) {
            // The next lock holder takes the new file back.
        }
        throw std::runtime_error(failure.what());
    };
    try {
        for (int n = 1;; ++n) {
            if (n > 1000) fail("find a free name for", first, EEXIST);
            fs::path name = candidate(directory, stem, extension, n);
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0) continue;
            intent.created = name;
            writeFileAtomically(recordOf(collection), recordText(intent));
            int error = linkAs(temporary, name);
            if (error == EEXIST) continue;  // taken meanwhile by a writer that takes no lock
            if (error != 0) fail("create", name, error);
            break;
        }
        fileCalls().unlink(temporary.c_str());
        syncDirectory(directory);
        if (sourceAfter) {
            writeFileAtomically(source, *sourceAfter);
        } else {
            removeFile(source);
        }
    } catch (const std::exception& failure) {
        undo(failure);
        return intent.created;
    }
    try {
        removeFile(recordOf(collection));
    } catch (const std::exception&) {
        // Both files are done; a record left behind reads as done.
    }
    return intent.created;
}

bool mayHoldIntentRecord(const fs::path& collection) {
    struct stat st {};
    return ::lstat(recordOf(collection).c_str(), &st) == 0 || errno != ENOENT;
}

void settleInterruptedStep(const fs::path& collection) {
    if (!mayHoldIntentRecord(collection)) return;
    try {
        CollectionLock lock(collection);
    } catch (const std::exception&) {
        // A folder that cannot be locked is read as it stands.
    }
}

void removeFile(const fs::path& path) {
    if (fileCalls().unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return;
        fail("remove", path, errno);
    }
    try {
        syncDirectory(path.parent_path());
    } catch (const std::runtime_error&) {
        // Removed all the same, as writeFileAtomically's replaced file is in place.
    }
}

}  // namespace olvex::platform::vdir
