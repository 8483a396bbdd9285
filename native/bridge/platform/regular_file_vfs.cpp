#include "platform/regular_file_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>

#include "platform/regular_file.h"

namespace olvex::platform {
namespace {

constexpr const char* kRegularFilesVfs = "olvex-regular-files";
sqlite3_vfs* baseVfs = nullptr;

int openRegularFileOnly(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                        int* outFlags) {
    if (name) {
        int error = probeRegularFile(name);
        if (error == EISDIR || error == kNotRegularFile) {
            file->pMethods = nullptr;  // SQLite's sign that nothing was opened
            return SQLITE_CANTOPEN;
        }
    }
    return baseVfs->xOpen(baseVfs, name, file, flags, outFlags);
}

}  // namespace

const char* regularFilesVfs() {
    static std::once_flag registered;
    static sqlite3_vfs vfs;
    std::call_once(registered, [] {
        baseVfs = sqlite3_vfs_find(nullptr);
        vfs = *baseVfs;  // every other operation, and the base's own data, stay as they are
        vfs.zName = kRegularFilesVfs;
        vfs.pNext = nullptr;
        vfs.xOpen = openRegularFileOnly;
        sqlite3_vfs_register(&vfs, /*makeDflt=*/0);
    });
    return kRegularFilesVfs;
}

}  // namespace olvex::platform
