#include "platform/linux/linux_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace olvex::platform {
namespace {

constexpr int kNotRunning = -600;

class LinuxEventStore : public EventStore {
public:
    void reset() override {}
};

// No contacts backend yet: the store enumerates nothing.
class LinuxContactStore : public ContactStore {
public:
    void enumerateContacts(const std::function<bool(const ContactCard&)>&) override {}
};

class LinuxPrivacy : public Privacy {
public:
    int authorizationStatus(ProtectedService) override { return 3; }
    void requestAccess(ProtectedService, std::function<void()> answered) override { answered(); }
    int probeOpen(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    }
};

// There is no AppleScript host on Linux: scripts compile, and every call answers as the
// platform does when the target app is not running.
class LinuxScript : public Script {
public:
    std::optional<ScriptError> compile() override { return std::nullopt; }
    std::variant<Descriptor, ScriptError> executeAppleEvent(const AppleEvent&) override {
        return notRunning();
    }
    std::optional<ScriptError> execute() override { return notRunning(); }

private:
    static ScriptError notRunning() {
        return ScriptError{kNotRunning, "Application isn't running.", std::nullopt};
    }
};

class LinuxAutomation : public Automation {
public:
    std::unique_ptr<Script> makeScript(const std::string&) override {
        return std::make_unique<LinuxScript>();
    }
    std::optional<int> permissionToAutomate(const std::string&) override { return kNotRunning; }
};

}  // namespace

struct LinuxPlatform::Services {
    LinuxEventStore eventStore;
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
