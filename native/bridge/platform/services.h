#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "platform/automation.h"
#include "platform/contact_store.h"
#include "platform/context.h"
#include "platform/event_store.h"
#include "platform/privacy.h"
#include "platform/profile_doctor.h"

namespace olvex::platform {

// Every service of this platform for one process, each made by the factory beside its
// interface, over the profile below `home`. Nothing is read until a handler asks.
class Services {
  public:
    explicit Services(std::filesystem::path home)
        : home_(std::move(home)),
          eventStore_(makeEventStore(home_)),
          contactStore_(makeContactStore(home_)),
          privacy_(makePrivacy(home_)),
          automation_(makeAutomation(home_)),
          doctor_(makeProfileDoctor(home_)) {}

    PlatformContext context() {
        PlatformContext context{*eventStore_, *contactStore_, *privacy_, *automation_, home_};
        context.doctor = doctor_.get();
        return context;
    }
    const std::filesystem::path& home() const { return home_; }

  private:
    std::filesystem::path home_;
    std::unique_ptr<EventStore> eventStore_;
    std::unique_ptr<ContactStore> contactStore_;
    std::unique_ptr<Privacy> privacy_;
    std::unique_ptr<Automation> automation_;
    std::unique_ptr<ProfileDoctor> doctor_;
};

}  // namespace olvex::platform
