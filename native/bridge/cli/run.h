#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "access/modes.h"
#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// What a command line asks for once every check before the mode has passed.
namespace command {
struct Usage {};
struct Version {};
struct Status {};
struct Doctor {};
struct Mcp {
    AppModes modes;
};
struct App {
    std::string app;
    std::string verb;
    Arguments args;
    std::optional<AppModes> modes;
};
}  // namespace command
using Command = std::variant<command::Usage, command::Version, command::Status, command::Doctor,
                             command::Mcp, command::App>;

// Every check of a command line up to, not including, the mode check; throws a Failure.
Command parseCommandLine(const std::vector<std::string>& words);

// One whole run: prints the result, usage or version on `outFd`, or one error document on
// `errFd`. Returns the exit status.
int run(PlatformContext& context, const std::vector<std::string>& words, int outFd, int errFd);

// The error document for a failure: {"error":code,"message":message}.
Json failureDocument(const std::string& code, const std::string& message);

}  // namespace olvex
