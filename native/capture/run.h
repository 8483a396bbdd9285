#pragma once

#include <string>
#include <vector>

#include "capture/context.h"

namespace olvex::capture {

// Runs the mode the arguments (without the program path) ask for; gives the exit status.
int run(Context& context, const std::vector<std::string>& args);

}  // namespace olvex::capture
