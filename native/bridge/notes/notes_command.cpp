#include "notes/notes_command.h"

#include "access/status.h"
#include "frame/failure.h"
#include "notes/note_store_queries.h"
#include "notes/notes_automation.h"
#include "notes/notes_fallback.h"

namespace olvex {

Json runNotes(PlatformContext& context, const std::string& verb, const Arguments& args) {
    using namespace notes;
    if (verb == "folders") {
        return withNotesReadFallback(
            context.automation, [&] { return notesFoldersSQLite(context.privacy, notesDbPath()); },
            [&] { return notesFoldersAppleEvents(context.automation); });
    }
    if (verb == "list") {
        return withNotesReadFallback(
            context.automation,
            [&] { return notesListSQLite(context.privacy, notesDbPath(), args); },
            [&] { return notesListAppleEvents(context.automation, args); });
    }
    if (verb == "get") {
        const std::string id = args.subject("note id");
        return withNotesReadFallback(
            context.automation, [&] { return notesGetSQLite(context.privacy, notesDbPath(), id); },
            [&] { return notesGetAppleEvents(context.automation, id); });
    }
    if (verb == "create") return notesCreateAppleEvents(context.automation, args);
    if (verb == "append") return notesAppendAppleEvents(context.automation, args);
    if (verb == "update") return notesUpdateAppleEvents(context.automation, args);
    throw usageFailure("Unknown notes verb " + verb + ".");
}

}  // namespace olvex
