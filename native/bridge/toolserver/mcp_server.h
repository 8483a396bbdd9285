#pragma once

#include "access/modes.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// Serves JSON-RPC, one message per line, from `inFd` to `outFd` until the input ends.
void runMcpServer(PlatformContext& context, const AppModes& initialModes, int inFd, int outFd);

// Writes one outgoing message as one line, straight to the descriptor.
void emitJsonRpc(int fd, const Json& message);

}  // namespace olvex
