#include "notes/notes_command.h"

#include "frame/failure.h"

namespace olvex {

Json runNotes(PlatformContext&, const std::string&, const Arguments&) {
    throw Failure{"failed", "The notes command is not available in this build yet."};
}

}  // namespace olvex
