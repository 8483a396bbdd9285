#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace olvex::platform::testing {

// A file's modification time, and setting it (and its access time) back to one, as a careless
// tool might: then only the change time tells the file was written.
inline timespec modifiedOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}
inline bool setModified(const std::filesystem::path& path, const timespec& when) {
    timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The wall clock in nanoseconds since 1970, which file times are compared with.
inline int64_t wallClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace olvex::platform::testing
