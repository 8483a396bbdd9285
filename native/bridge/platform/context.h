#pragma once

#include "platform/automation.h"
#include "platform/contact_store.h"
#include "platform/event_store.h"
#include "platform/privacy.h"

namespace olvex {

// The process-wide platform services, made once in main (or by a test, with fakes) and handed
// to every handler. Making them costs nothing: no backend touches a file until asked.
struct PlatformContext {
    platform::EventStore& eventStore;
    platform::ContactStore& contactStore;
    platform::Privacy& privacy;
    platform::Automation& automation;
};

}  // namespace olvex
