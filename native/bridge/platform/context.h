#pragma once

#include <filesystem>

#include "platform/automation.h"
#include "platform/contact_store.h"
#include "platform/event_store.h"
#include "platform/privacy.h"
#include "platform/profile_doctor.h"
#include "support/clock.h"

namespace olvex {

// The process-wide platform services, made once in main (or by a test, with fakes) and handed
// to every handler. Making them costs nothing: no backend touches a file until asked.
struct PlatformContext {
    platform::EventStore& eventStore;
    platform::ContactStore& contactStore;
    platform::Privacy& privacy;
    platform::Automation& automation;
    // The profile root: the user's home directory, read once in main, below which the apps'
    // stores lie (platform/profile.h).
    std::filesystem::path home{};
    // What every wait is timed on: the steady clock, or in tests one the test moves.
    support::Clock& clock = support::steadyClock();
    // The look over the profile of `olvex-apple doctor`; none where the platform has none.
    platform::ProfileDoctor* doctor = nullptr;
};

}  // namespace olvex
