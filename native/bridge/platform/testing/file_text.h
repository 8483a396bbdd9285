#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace olvex::platform::testing {

// The whole text of a file, byte for byte; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a file whole, its folders first.
inline void writeAll(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace olvex::platform::testing
