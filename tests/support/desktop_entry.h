#pragma once

// A desktop entry as a launcher reads it: "[Group]" opens a group, each
// "Key=Value" line after it belongs to that group, and comments and blank
// lines are skipped. Values stay as written (no field codes or escapes are
// undone: the entry uses none).

#include <fstream>
#include <map>
#include <string>

namespace textdemo::testing {

using DesktopGroups = std::map<std::string, std::map<std::string, std::string>>;

inline DesktopGroups ReadDesktopEntry(const std::string& path)
{
    DesktopGroups groups;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            groups[group];
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            groups[group][line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return groups;
}

// The value of `key` in `group`; empty when either is missing.
inline std::string DesktopValue(const DesktopGroups& groups, const std::string& group,
                                const std::string& key)
{
    const auto in_group = groups.find(group);
    if (in_group == groups.end()) {
        return "";
    }
    const auto value = in_group->second.find(key);
    return value == in_group->second.end() ? "" : value->second;
}

} // namespace textdemo::testing
