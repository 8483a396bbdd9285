#include "desktop/linux/desktop_entry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace olvex::desktop {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Undoes the escapes of a desktop-entry string value (\s \n \t \r \\).
std::string unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += value[i];
        }
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id) {
    DesktopEntry entry{.id = std::move(id)};
    bool inGroup = false, sawGroup = false;
    std::optional<std::string> type;
    bool hidden = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string value = unescape(trim(line.substr(eq + 1)));
        if (key == "Type") {
            type = value;
        } else if (key == "Hidden") {
            hidden = value == "true";
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if (key == "Name") {
            entry.names[""] = value;
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            entry.names[std::string(key.substr(5, key.size() - 6))] = value;
        }
    }
    if (!sawGroup || hidden || (type && *type != "Application")) return std::nullopt;
    return entry;
}

std::string localizedName(const DesktopEntry& entry, std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding never takes part in matching.
    std::string_view lang = locale, country, modifier;
    if (size_t at = lang.find('@'); at != std::string_view::npos) {
        modifier = lang.substr(at + 1);
        lang = lang.substr(0, at);
    }
    if (size_t dot = lang.find('.'); dot != std::string_view::npos) lang = lang.substr(0, dot);
    if (size_t underscore = lang.find('_'); underscore != std::string_view::npos) {
        country = lang.substr(underscore + 1);
        lang = lang.substr(0, underscore);
    }
    std::vector<std::string> keys;
    std::string l(lang), c(country), m(modifier);
    if (!l.empty() && l != "C" && l != "POSIX") {
        if (!c.empty() && !m.empty()) keys.push_back(l + "_" + c + "@" + m);
        if (!c.empty()) keys.push_back(l + "_" + c);
        if (!m.empty()) keys.push_back(l + "@" + m);
        keys.push_back(l);
    }
    keys.push_back("");
    for (const auto& key : keys)
        if (auto it = entry.names.find(key); it != entry.names.end()) return it->second;
    return {};
}

std::string messageLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (std::string value = environment(name); !value.empty()) return value;
    return {};
}

std::vector<std::string> applicationDirectories() {
    std::vector<std::string> dirs;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() && !environment("HOME").empty())
        dataHome = environment("HOME") + "/.local/share";
    if (!dataHome.empty()) dirs.push_back(dataHome + "/applications");
    std::string dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    std::stringstream list(dataDirs);
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty()) dirs.push_back(dir + "/applications");
    return dirs;
}

DesktopEntryIndex::DesktopEntryIndex(const std::vector<std::string>& directories) {
    namespace fs = std::filesystem;
    for (const auto& dir : directories) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec))
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = fs::relative(file, dir, ec).replace_extension().generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (byId_.count(id)) continue;
            std::ifstream in(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // The id is claimed even by a hidden entry: that is how a user hides a system one.
            byId_[id] = entries_.size();
            if (auto entry = parseDesktopEntry(text, id))
                entries_.push_back(std::move(*entry));
            else
                byId_[id] = SIZE_MAX;
        }
    }
}

const DesktopEntry* DesktopEntryIndex::find(const std::optional<std::string>& gtkApplicationId,
                                            const std::optional<std::string>& wmClass) const {
    if (gtkApplicationId) {
        if (auto it = byId_.find(*gtkApplicationId); it != byId_.end() && it->second != SIZE_MAX)
            return &entries_[it->second];
    }
    if (!wmClass || wmClass->empty()) return nullptr;
    for (const auto& entry : entries_)
        if (entry.startupWMClass == *wmClass) return &entry;
    for (const auto& entry : entries_)
        if (equalsIgnoringAsciiCase(entry.id, *wmClass)) return &entry;
    return nullptr;
}

}  // namespace olvex::desktop
