#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olvex::platform {

// One thing of the profile that the program cannot use, and why.
struct ProfileProblem {
    // What is wrong, as a word: "unparsable", "too_large", "unreadable", "duplicate_uid",
    // "outside_collection", "leftover_temporary", "store_settings", "privacy_decisions".
    std::string problem;
    std::string path;    // the file (or folder) it is about
    std::string reason;  // whole sentences
    // For "duplicate_uid": the UID and the files that hold it, the one that is read first.
    std::string uid;
    std::vector<std::string> files;
};

// A collection name that several accounts have: a bare name cannot choose among them.
struct SharedName {
    std::string kind;  // "calendars" or "lists"
    std::string name;
    std::vector<std::string> ids;
};

// The state of one cache file.
struct CacheState {
    std::string path;
    std::string state;               // "absent", "in_use" or "unusable"
    std::optional<int64_t> folders;  // the folders a summary cache summarises
    std::optional<int64_t> files;    // the files whose long date lists the list cache keeps
};

struct ProfileReport {
    std::vector<ProfileProblem> problems;
    std::vector<SharedName> sharedNames;
    // Where time zones come from: "system" (the zone files, in `zoneWhere`) or "icu" (its
    // built-in data, of version `zoneWhere`).
    std::string zoneSource;
    std::string zoneWhere;
    std::vector<CacheState> caches;
};

// What `olvex-apple doctor` asks of a platform: a look over the whole profile that reads and
// changes nothing else. Making one reads nothing.
class ProfileDoctor {
  public:
    virtual ~ProfileDoctor() = default;
    virtual ProfileReport examine() = 0;
};

// The platform's doctor for the profile below `home`. Each platform defines it beside its
// backend (linux/doctor/profile_doctor_linux.cpp).
std::unique_ptr<ProfileDoctor> makeProfileDoctor(const std::filesystem::path& home);

}  // namespace olvex::platform
