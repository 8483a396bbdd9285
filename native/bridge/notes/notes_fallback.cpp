#include "notes/notes_fallback.h"

#include "access/status.h"

namespace olvex::notes {

Failure notesAccessFailure() {
    return Failure{
        "full_disk_access_required",
        "Full Disk Access or Notes Automation permission is required to read Apple Notes. Turn on "
        "Full Disk Access in System Settings > Privacy & Security > Full Disk Access > Olvex, or "
        "allow Notes in System Settings > Privacy & Security > Automation > Olvex."};
}

Json withNotesReadFallback(platform::Automation& automation, const std::function<Json()>& read,
                           const std::function<Json()>& fallback) {
    try {
        return read();
    } catch (const Failure& failure) {
        if (failure.code != "full_disk_access_required") throw;
    }
    if (probeAutomation(automation, "com.apple.Notes") == "denied") throw notesAccessFailure();
    try {
        return fallback();
    } catch (const Failure& failure) {
        if (failure.code == "automation_denied" || failure.code == "automation_not_asked") {
            throw notesAccessFailure();
        }
        throw;
    }
}

}  // namespace olvex::notes
