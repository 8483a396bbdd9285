#pragma once

#include "access/modes.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// Serves JSON-RPC, one message per line, from `inFd` to `outFd` until the input ends or the
// output can take no more. Returns 0, also when the reader has gone (EPIPE: nobody is left to
// answer, which ends the server normally), or the errno of a write that failed otherwise.
int runMcpServer(PlatformContext& context, const AppModes& initialModes, int inFd, int outFd);

// Writes one outgoing message as one line, straight to the descriptor; false, with errno set,
// when the descriptor did not take it.
[[nodiscard]] bool emitJsonRpc(int fd, const Json& message);

}  // namespace olvex
