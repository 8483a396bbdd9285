#include "toolserver/mcp_server.h"

#include <cerrno>

#include "toolserver/line_reader.h"
#include "toolserver/mcp_session.h"

namespace olvex {

bool emitJsonRpc(int fd, const Json& message) {
    return writeJsonLine(fd, message);
}

int runMcpServer(PlatformContext& context, const AppModes& initialModes, int inFd, int outFd) {
    // The server lives for the user's session: the stores may learn of changes as they happen.
    context.eventStore.followChanges();
    context.contactStore.followChanges();
    McpSession session(context, initialModes);
    LineReader reader(inFd);
    int writeError = 0;
    const McpSession::Send send = [outFd, &writeError](const Json& message) {
        if (writeError == 0 && !emitJsonRpc(outFd, message)) writeError = errno;
    };
    std::string_view line;
    // A failed write ends the loop at once: the requests still queued have nobody to answer.
    for (LineRead read; writeError == 0 && (read = reader.next(line)) != LineRead::end;) {
        if (read == LineRead::line) {
            session.handleLine(line, send);
        } else {
            session.handleUnreadableLine(send);
        }
    }
    return writeError == EPIPE ? 0 : writeError;
}

}  // namespace olvex
