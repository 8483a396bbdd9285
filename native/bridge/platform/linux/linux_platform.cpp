#include "platform/linux/linux_platform.h"

#include "platform/linux/linux_automation.h"
#include "platform/linux/linux_privacy.h"
#include "platform/linux/vcard_contact_store.h"

namespace olvex::platform {
namespace {

// No calendar backend yet: the store holds no calendars and refuses every change.
class LinuxEventStore : public EventStore {
  public:
    void reset() override {}
    std::vector<CalendarInfo> calendars(EntityType) override { return {}; }
    std::optional<CalendarInfo> defaultCalendarForNewEvents() override { return std::nullopt; }
    std::optional<CalendarInfo> defaultCalendarForNewReminders() override { return std::nullopt; }
    std::vector<Event> events(StoreInstant, StoreInstant,
                              const std::optional<std::vector<CalendarInfo>>&) override {
        return {};
    }
    std::optional<Event> eventWithIdentifier(const std::string&) override { return std::nullopt; }
    std::optional<CalendarItem> calendarItemWithIdentifier(const std::string&) override {
        return std::nullopt;
    }
    Event newEvent() override { return {}; }
    void saveEvent(Event&, EventSpan) override { refuse(); }
    void removeEvent(const Event&, EventSpan) override { refuse(); }
    void fetchReminders(const ReminderQuery&,
                        std::function<void(std::optional<std::vector<Reminder>>)> done) override {
        done(std::nullopt);
    }
    Reminder newReminder() override { return {}; }
    void saveReminder(Reminder&) override { refuse(); }
    void removeReminder(const Reminder&) override { refuse(); }

  private:
    [[noreturn]] static void refuse() { throw StoreError("This build has no calendar store."); }
};

}  // namespace

struct LinuxPlatform::Services {
    explicit Services(const std::filesystem::path& home)
        : contactStore(home), privacy(home), automation(home) {}

    LinuxEventStore eventStore;
    VCardContactStore contactStore;
    LinuxPrivacy privacy;
    LinuxAutomation automation;
};

LinuxPlatform::LinuxPlatform(std::filesystem::path home)
    : home_(std::move(home)), services_(std::make_unique<Services>(home_)) {}
LinuxPlatform::~LinuxPlatform() = default;

PlatformContext LinuxPlatform::context() {
    return {services_->eventStore, services_->contactStore, services_->privacy,
            services_->automation, home_};
}

}  // namespace olvex::platform
