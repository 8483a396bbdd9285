#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace olvex::platform {

// Files of the profile are opened only when they are regular files (after symbolic links), and
// never by a call that can block: a FIFO, socket or device in a store's place must fail at once,
// not hang the program. What is not a regular file is refused with this errno (EISDIR for a
// directory), which callers treat like any other file that cannot be opened.
inline constexpr int kNotRegularFile = ENXIO;

// open(path, O_RDONLY) for a regular file only: the descriptor (close-on-exec, blocking reads),
// or -1 with errno set: the open's own error, EISDIR, or kNotRegularFile.
int openRegularFile(const std::string& path);

// 0 when `path` opens as a regular file (it is closed again at once), otherwise the errno value
// openRegularFile gives.
int probeRegularFile(const std::string& path);

// The whole of a regular file into `contents`: 0, or the errno value of openRegularFile or of a
// read, or EFBIG when the file holds more than `maxBytes`.
int readRegularFile(const std::string& path, size_t maxBytes, std::string& contents);

// The system's text for an open error ("No such file or directory"), and "not a regular file"
// for kNotRegularFile.
std::string openErrorText(int error);

}  // namespace olvex::platform
