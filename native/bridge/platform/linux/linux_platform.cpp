#include "platform/linux/linux_platform.h"

#include "platform/home_directory.h"
#include "platform/linux/linux_automation.h"
#include "platform/linux/linux_privacy.h"
#include "platform/linux/vdir_event_store.h"

namespace olvex::platform {
namespace {

// No contacts backend yet: the store enumerates nothing.
class LinuxContactStore : public ContactStore {
  public:
    void enumerateContacts(const std::function<bool(const ContactCard&)>&) override {}
};

}  // namespace

struct LinuxPlatform::Services {
    VdirEventStore eventStore{homeDirectory()};
    LinuxContactStore contactStore;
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
