#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/event_store.h"

namespace olvex {

// The id this program gives an event: its identifier, and for an occurrence of a repeating
// event (or a detached one) "|" and the occurrence's start as a stamp.
std::string eventID(const platform::Event& event);

// The event or occurrence an id names; throws "not_found", or "usage" for the bare id of a
// repeating series.
platform::Event findEvent(platform::EventStore& store, const std::string& id);

// The short record of listings (full false) or the full record of one event (full true).
Json eventRecord(const platform::Event& event, bool full);

// Copies --title, --location, --notes, --url and --calendar onto the event, where given;
// throws "usage", "not_found" or "read_only" before changing anything the store sees.
void applyEventFields(platform::EventStore& store, platform::Event& event, const Arguments& args);

}  // namespace olvex
