#include "platform/linux/linux_platform.h"

#include "platform/home_directory.h"
#include "platform/linux/linux_automation.h"
#include "platform/linux/linux_privacy.h"
#include "platform/linux/vcard_contact_store.h"
#include "platform/linux/vdir_event_store.h"

namespace olvex::platform {

struct LinuxPlatform::Services {
    VdirEventStore eventStore{homeDirectory()};
    VCardContactStore contactStore{homeDirectory()};
    LinuxPrivacy privacy;
    LinuxAutomation automation;
};

LinuxPlatform::LinuxPlatform() : services_(std::make_unique<Services>()) {}
LinuxPlatform::~LinuxPlatform() = default;

PlatformContext LinuxPlatform::context() {
    return {services_->eventStore, services_->contactStore, services_->privacy,
            services_->automation};
}

}  // namespace olvex::platform
