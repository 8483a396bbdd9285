#include "toolserver/mcp_server.h"

#include "toolserver/line_reader.h"
#include "toolserver/mcp_session.h"

namespace olvex {

void emitJsonRpc(int fd, const Json& message) {
    writeJsonLine(fd, message);
}

void runMcpServer(PlatformContext& context, const AppModes& initialModes, int inFd, int outFd) {
    McpSession session(context, initialModes);
    LineReader reader(inFd);
    const McpSession::Send send = [outFd](const Json& message) { emitJsonRpc(outFd, message); };
    std::string_view line;
    while (reader.next(line)) session.handleLine(line, send);
}

}  // namespace olvex
