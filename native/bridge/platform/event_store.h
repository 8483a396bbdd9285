#pragma once

namespace olvex::platform {

// The process-wide calendar and reminder store (EventKit's EKEventStore). The calendar issue
// adds the data operations; access needs only the reset after a permission request.
class EventStore {
public:
    virtual ~EventStore() = default;
    // Forgets cached state so that a permission granted meanwhile takes effect.
    virtual void reset() = 0;
};

}  // namespace olvex::platform
