#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "access/status.h"
#include "cli/doctor.h"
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
    if (!split.remaining.empty() && split.remaining[0] == "doctor") {
        if (split.remaining.size() > 1) throw usageFailure("doctor takes no other words.");
        return command::Doctor{};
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
        (void)writeJsonLine(errFd, failureDocument(code, message));  // nothing is left to try
        return 1;
    };
    // Output that did not get out is a failed run; the document went nowhere, so the reason goes
    // to standard error as one plain line.
    auto unwritten = [&](int error) {
        (void)support::writeAll(errFd, std::string("olvex-apple: could not write the output: ") +
                                           std::strerror(error) + "\n");
        return 1;
    };
    try {
        Command command = parseCommandLine(words);
        bool written = true;
        if (std::holds_alternative<command::Usage>(command)) {
            written = support::writeAll(outFd, USAGE) && support::writeAll(outFd, "\n");
        } else if (std::holds_alternative<command::Version>(command)) {
            written = support::writeAll(outFd, std::string("olvex-apple ") + VERSION) &&
                      support::writeAll(outFd, "\n");
        } else if (std::holds_alternative<command::Status>(command)) {
            written = writeJsonLine(outFd, buildStatusPayload(context));
        } else if (std::holds_alternative<command::Doctor>(command)) {
            if (!context.doctor) {
                throw Failure{"unavailable",
                              "This system keeps no profile files of olvex-apple to look over."};
            }
            const platform::ProfileReport report = context.doctor->examine();
            if (!writeJsonLine(outFd, doctorDocument(report))) return unwritten(errno);
            return report.problems.empty() ? 0 : 1;
        } else if (auto* mcp = std::get_if<command::Mcp>(&command)) {
            if (int error = runMcpServer(context, mcp->modes, 0, outFd)) return unwritten(error);
        } else {
            auto& app = std::get<command::App>(command);
            // The handler's value is serialised in full before the first byte goes out, so a
            // failure never leaves half a result on standard output.
            Json value = dispatchCommand(context, app.app, app.verb, app.args, app.modes);
            written = writeJsonLine(outFd, value);
        }
        return written ? 0 : unwritten(errno);
    } catch (const Failure& failure) {
        return fail(failure.code, failure.message);
    } catch (const std::exception& error) {
        return fail("failed", error.what());
    } catch (...) {
        return fail("failed", "An unexpected error occurred.");
    }
}

}  // namespace olvex
