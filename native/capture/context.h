#pragma once

#include <cstdint>
#include <functional>

#include "capture/output.h"
#include "capture/platform/audio_hardware.h"
#include "capture/platform/input_monitor.h"
#include "desktop/window_server.h"
#include "desktop/workspace.h"
#include "support/task_queue.h"

namespace olvex::capture {

inline constexpr double targetSampleRate = 24000.0;

// What a run of the program works with: the platform services, the output streams, the
// process's own ids, its main loop and how it ends. The program makes one over the real
// backends; tests make one over fakes.
struct Context {
    desktop::WindowServer& windowServer;
    desktop::Workspace& workspace;
    InputMonitor& inputMonitor;
    AudioHardware& audio;
    Output output = Output(1, 2);
    int32_t ownPid = 0;
    int32_t parentPid = 0;
    // The main loop that the long-running modes run, and on which --watch handles events.
    support::TaskQueue& mainLoop;
    // Standard input, watched for its end.
    int stdinFd = 0;
    // Ends the process with a status, from any thread.
    std::function<void(int)> exitProcess;
};

// Starts reading and discarding standard input on a background thread and returns at once.
// At its end, runs `exitAction` on that thread and ends the process with status 0.
void watchStdinForExit(
    Context& context, std::function<void()> exitAction = [] {});

}  // namespace olvex::capture
