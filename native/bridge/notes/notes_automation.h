#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/automation.h"
#include "platform/descriptor.h"

namespace olvex::notes {

// The AppleScript sources, exactly as Notes receives them.
const std::string& foldersScript();
const std::string& listScript();
const std::string& getScript();
const std::string& createScript();
const std::string& appendScript();
const std::string& updateScript();
const std::string& titleScript();

// Reading through Automation of the Notes app, for when the store cannot be opened.
Json notesFoldersAppleEvents(platform::Automation& automation);
Json notesListAppleEvents(platform::Automation& automation, const Arguments& args);
Json notesGetAppleEvents(platform::Automation& automation, const std::string& id);

// The writes, always through Automation.
Json notesCreateAppleEvents(platform::Automation& automation, const Arguments& args);
Json notesAppendAppleEvents(platform::Automation& automation, const Arguments& args);
Json notesUpdateAppleEvents(platform::Automation& automation, const Arguments& args);

// The record a write gives: {id, name, folder, created, modified} from the script's list.
Json noteWriteRecord(const platform::Descriptor& result);

}  // namespace olvex::notes
