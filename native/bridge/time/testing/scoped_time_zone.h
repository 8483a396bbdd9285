#pragma once

#include <unicode/timezone.h>

#include <memory>
#include <string>

namespace olvex::testing {

// Makes the named zone the process's time zone for the life of the object (tests only).
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& id) : previous_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }
    ~ScopedTimeZone() { icu::TimeZone::adoptDefault(previous_.release()); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::unique_ptr<icu::TimeZone> previous_;
};

}  // namespace olvex::testing
