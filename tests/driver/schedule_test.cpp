// The schedule's scenes as the command line and the captures name them.

#include "driver/schedule.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>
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

int16_t FiveFrames()
{
    return 5;
}
bool NeverDone()
{
    return false;
}

// A count is played as given, its first frame even at 0; a length found as
// the scene runs is counted from what the entry says it comes to, and an
// entry that says nothing cannot be counted ahead.
TEST(Schedule, CountsASceneByItsCountOrByWhatItsEntrySaysAhead)
{
    struct Case {
        const char* what;
        Scene scene;
        uint32_t frames; // 0: cannot be counted
    };
    const Case cases[] = {
        {              "count",                                              {.frames = 460},  460},
        {      "count of none",                                                {.frames = 0},    1},
        {           "computed", {.frames_when_started = FiveFrames, .frames_known_ahead = 7},    7},
        {             "tested",              {.done = NeverDone, .frames_known_ahead = 3025}, 3025},
        {"computed, not known",             {.frames = 9, .frames_when_started = FiveFrames},    0},
        {  "tested, not known",                             {.frames = 9, .done = NeverDone},    0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.frames == 0) {
            EXPECT_THROW(SceneFrameCount(c.scene), std::logic_error);
        } else {
            EXPECT_EQ(SceneFrameCount(c.scene), c.frames);
        }
    }
}

} // namespace
} // namespace textdemo
