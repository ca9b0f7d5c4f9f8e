// No two units of the program include each other: a unit (its header and
// its source) that needs another, which needs it back, is one unit split in
// two, and each change to either ripples through both. Where two need the
// same declarations, those go to a header of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A unit is a path under `root` without its ending ("driver/show" for
// driver/show.h and driver/show.cpp); includes are written from the root.
std::string UnitOf(const fs::path& relative)
{
    return (relative.parent_path() / relative.stem()).generic_string();
}

// The pairs of units under `root` that include each other, as "a <-> b".
std::set<std::string> IncludePairs(const fs::path& root)
{
    std::map<std::string, std::set<std::string>> includes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) {
            continue;
        }
        const std::string unit = UnitOf(fs::relative(path, root));
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            static const std::string kInclude = "#include \"";
            if (line.rfind(kInclude, 0) != 0) {
                continue;
            }
            const std::size_t end = line.find('"', kInclude.size());
            const std::string other =
                UnitOf(fs::path(line.substr(kInclude.size(), end - kInclude.size())));
            if (other != unit) {
                includes[unit].insert(other);
            }
        }
    }
    std::set<std::string> pairs;
    for (const auto& [unit, others] : includes) {
        for (const std::string& other : others) {
            const auto back = includes.find(other);
            if (unit < other && back != includes.end() && back->second.count(unit) != 0) {
                pairs.insert(unit + " <-> " + other);
            }
        }
    }
    return pairs;
}

TEST(IncludePairs, AreFoundInAFixtureWhicheverFilesMakeThem)
{
    const fs::path root = textdemo::testing::EmptyFolder("src");
    fs::create_directories(root / "a");
    const std::pair<const char*, const char*> files[] = {
  // A header and the other's source: a pair.
        {    "a/one.h",                       "#include \"a/two.h\"\n"},
        {  "a/two.cpp", "#include \"a/two.h\"\n#include \"a/one.h\"\n"},
 // One way only: no pair.
        {"a/three.cpp",                       "#include \"a/one.h\"\n"},
 // A pair between sources only still ties the units.
        {   "four.cpp",                        "#include \"five.h\"\n"},
        {   "five.cpp",     "#include <vector>\n#include \"four.h\"\n"},
    };
    for (const auto& [name, text] : files) {
        std::ofstream(root / name) << text;
    }
    EXPECT_EQ(IncludePairs(root), (std::set<std::string>{"a/one <-> a/two", "five <-> four"}));
    fs::remove_all(root);
}

TEST(IncludePairs, NoneInTheProgramsSources)
{
    const std::set<std::string> pairs = IncludePairs(fs::path(TEXTDEMO_SOURCE_DIR) / "src");
    EXPECT_TRUE(pairs.empty()) << ::testing::PrintToString(pairs);
}

} // namespace
