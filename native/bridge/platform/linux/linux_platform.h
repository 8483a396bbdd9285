#pragma once

#include <filesystem>
#include <memory>

#include "platform/context.h"

namespace olvex::platform {

// The Linux backends: a Mac profile kept below `home`, the profile root. Nothing is read until
// a handler asks.
class LinuxPlatform {
  public:
    explicit LinuxPlatform(std::filesystem::path home);
    ~LinuxPlatform();
    PlatformContext context();
    const std::filesystem::path& home() const { return home_; }

  private:
    struct Services;
    std::filesystem::path home_;
    std::unique_ptr<Services> services_;
};

}  // namespace olvex::platform
