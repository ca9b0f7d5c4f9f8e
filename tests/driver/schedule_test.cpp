// The schedule's scenes as the command line and the captures name them.

#include "driver/schedule.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace textdemo {
namespace {

// A name is typed after "scene:" and stands in the page's marks: lower-case
// words joined by hyphens, never a number (scene:N counts scenes), and no two
// alike.
TEST(Schedule, NamesEachSceneOnceInHyphenatedLowerCaseWords)
{
    const std::regex plain("[a-z]+(-[a-z]+)*");
    std::set<std::string> seen;
    for (const Scene& scene : Schedule()) {
        ASSERT_NE(scene.name, nullptr);
        SCOPED_TRACE(scene.name);
        EXPECT_TRUE(std::regex_match(scene.name, plain));
        EXPECT_TRUE(seen.insert(scene.name).second) << "named twice";
    }
    EXPECT_EQ(seen.size(), 16u);
}

} // namespace
} // namespace textdemo
