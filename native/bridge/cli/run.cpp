#include "cli/run.h"

#include <exception>

#include "access/status.h"
#include "commands/checks.h"
#include "commands/commands.h"
#include "commands/dispatch.h"
#include "frame/failure.h"
#include "support/write_all.h"
#include "toolserver/mcp_server.h"

namespace olvex {

Command parseCommandLine(const std::vector<std::string>& words) {
    if (words.empty()) return command::Usage{};
    const std::string& first = words[0];
    if (first == "help" || first == "--help" || first == "-h") return command::Usage{};
    if (first == "--version") return command::Version{};

    ModesSplit split = extractModesArg(words);
    if (!split.remaining.empty() && split.remaining[0] == "mcp") {
        if (split.remaining.size() > 1) throw usageFailure("mcp only accepts --modes SPEC.");
        return command::Mcp{split.modes.value_or(DEFAULT_APP_MODES)};
    }

    Arguments args = Arguments::parse(split.remaining);
    const std::vector<std::string>& positional = args.positional;
    if (!positional.empty() && positional[0] == "status") return command::Status{};

    const CommandSpec& spec = checkCommand(args);
    return command::App{spec.app, spec.verb, std::move(args), std::move(split.modes)};
}

Json failureDocument(const std::string& code, const std::string& message) {
    return Json{{"error", code}, {"message", message}};
}

int run(PlatformContext& context, const std::vector<std::string>& words, int outFd, int errFd) {
    auto fail = [&](const std::string& code, const std::string& message) {
        writeJsonLine(errFd, failureDocument(code, message));
        return 1;
    };
    try {
        Command command = parseCommandLine(words);
        if (std::holds_alternative<command::Usage>(command)) {
            support::writeAll(outFd, USAGE);
            support::writeAll(outFd, "\n");
        } else if (std::holds_alternative<command::Version>(command)) {
            support::writeAll(outFd, std::string("olvex-apple ") + VERSION);
            support::writeAll(outFd, "\n");
        } else if (std::holds_alternative<command::Status>(command)) {
            writeJsonLine(outFd, buildStatusPayload(context));
        } else if (auto* mcp = std::get_if<command::Mcp>(&command)) {
            runMcpServer(context, mcp->modes, 0, outFd);
        } else {
            auto& app = std::get<command::App>(command);
            // The handler's value is serialised in full before the first byte goes out, so a
            // failure never leaves half a result on standard output.
            Json value = dispatchCommand(context, app.app, app.verb, app.args, app.modes);
            writeJsonLine(outFd, value);
        }
        return 0;
    } catch (const Failure& failure) {
        return fail(failure.code, failure.message);
    } catch (const std::exception& error) {
        return fail("failed", error.what());
    } catch (...) {
        return fail("failed", "An unexpected error occurred.");
    }
}

}  // namespace olvex
