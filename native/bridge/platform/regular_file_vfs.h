#pragma once

namespace olvex::platform {

// The name of a SQLite VFS that is the default one but for its open, which first refuses what
// is not a regular file (SQLITE_CANTOPEN): SQLite's own open of a FIFO waits for a writer for
// ever. It covers the database and the journal and write-ahead log SQLite opens on its own
// when it finds them. Registered on first use; safe to call from any thread.
const char* regularFilesVfs();

}  // namespace olvex::platform
