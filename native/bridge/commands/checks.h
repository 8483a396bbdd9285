#pragma once

#include <string>

#include "commands/commands.h"
#include "frame/arguments.h"

namespace olvex {

// The per-command value checks, looking at nothing but the arguments.
void checkValues(const std::string& app, const std::string& verb, const Arguments& args);

// The checks every command passes before its mode, on the command line and in a tool call
// alike, in their fixed order: the app word, the verb, the verb's options, the values and the
// number of words. Returns the command's entry; throws the first "usage" failure.
const CommandSpec& checkCommand(const Arguments& args);

}  // namespace olvex
