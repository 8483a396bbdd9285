#pragma once

#include <memory>

#include "platform/context.h"

namespace olvex::platform {

// The Linux backends: a Mac profile kept below $HOME. Nothing is read until a handler asks.
class LinuxPlatform {
  public:
    LinuxPlatform();
    ~LinuxPlatform();
    PlatformContext context();

  private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace olvex::platform
