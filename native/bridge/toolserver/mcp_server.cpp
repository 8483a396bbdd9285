#include "toolserver/mcp_server.h"

#include "frame/failure.h"

namespace olvex {

void runMcpServer(PlatformContext&, const AppModes&, int, int) {
    throw Failure{"failed", "The tool server is not available in this build yet."};
}

}  // namespace olvex
