// The profile doctor of Linux: the look over the Mac profile kept below HOME.
#include "platform/linux/doctor/profile_doctor.h"
#include "platform/profile_doctor.h"

namespace olvex::platform {

std::unique_ptr<ProfileDoctor> makeProfileDoctor(const std::filesystem::path& home) {
    return std::make_unique<LinuxProfileDoctor>(home);
}

}  // namespace olvex::platform
