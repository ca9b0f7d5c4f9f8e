#pragma once

// Small readings of what a run left behind: the names in a folder, the lines
// of a text.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace textdemo::testing {

// The names in `dir`, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace textdemo::testing
