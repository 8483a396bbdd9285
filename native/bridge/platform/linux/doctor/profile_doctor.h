#pragma once

#include <filesystem>

#include "platform/profile_doctor.h"

namespace olvex::platform {

// The look over a Linux profile: every item file of the calendars, reminder lists and address
// books, the settings beside them, the privacy decisions, the zone data and the summary caches.
// It only reads, and it writes nothing, not even the caches.
class LinuxProfileDoctor : public ProfileDoctor {
  public:
    explicit LinuxProfileDoctor(std::filesystem::path home) : home_(std::move(home)) {}
    ProfileReport examine() override;

  private:
    std::filesystem::path home_;
};

// The parts of the look, each adding what it finds to the report.
// A vdir store of iCalendar files: `events` for Library/Calendars, else Library/Reminders.
void examineCalendarStore(const std::filesystem::path& root, bool events, ProfileReport& report);
void examineAddressBook(const std::filesystem::path& root, ProfileReport& report);
void examineDecisions(const std::filesystem::path& file, ProfileReport& report);
CacheState cacheStateOf(const std::filesystem::path& file);

}  // namespace olvex::platform
