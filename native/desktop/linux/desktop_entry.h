#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::desktop {

// The parts of an XDG desktop entry that describe an application: its desktop-file id (the
// file's path below an applications directory, '/' turned into '-', without ".desktop"), its
// names by locale ("" for the plain Name key) and its StartupWMClass.
struct DesktopEntry {
    std::string id;
    std::map<std::string, std::string> names;
    std::optional<std::string> startupWMClass;
};

// Reads the [Desktop Entry] group of a desktop file. None when the text has no such group or
// the group is not an application (Type other than Application) or is hidden.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id);

// The Name for a locale such as "de_CH.UTF-8@euro", chosen as the desktop entry standard
// says: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the plain Name. Empty
// when the entry has no Name at all.
std::string localizedName(const DesktopEntry& entry, std::string_view locale);

// The user's message locale: LC_ALL, else LC_MESSAGES, else LANG (the first that is set and
// not empty); empty when none is.
std::string messageLocale();

// The "applications" directories to search, most important first: $XDG_DATA_HOME (default
// ~/.local/share), then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::string> applicationDirectories();

// The desktop entries found in the directories; an id seen in an earlier directory hides the
// same id in later ones.
class DesktopEntryIndex {
  public:
    explicit DesktopEntryIndex(const std::vector<std::string>& directories);

    // The entry for a window: by its GTK application id, else by a StartupWMClass equal to
    // the WM_CLASS class, else by a desktop-file id equal to that class (ignoring ASCII case).
    const DesktopEntry* find(const std::optional<std::string>& gtkApplicationId,
                             const std::optional<std::string>& wmClass) const;

  private:
    std::vector<DesktopEntry> entries_;  // in directory order
    std::map<std::string, size_t> byId_;
};

}  // namespace olvex::desktop
