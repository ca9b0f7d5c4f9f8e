// The render's progress line: how far, how long, and with a size to fit,
// the size the file has reached and its picture.

#include <gtest/gtest.h>

#include "platform/video/progress.h"

namespace textdemo {
namespace {

TEST(ProgressLine, SaysHowFarHowLongAndTheSizeReached)
{
    const struct {
        double fraction;
        uint64_t done_s;
        uint64_t elapsed_s;
        const char* size;
        const char* line;
    } cases[] = {
        { 0.5, 105, 6,                            "","video 50% 1:45 of 3:31, 0:06 elapsed, 0:06 left"                                    },
        {0.25,  52, 3,  "4.1 MB of 25 MB at 720x540",
         "video 25% 0:52 of 3:31, 0:03 elapsed, 0:09 left, 4.1 MB of 25 MB at 720x540"},
        {   0,   0, 1, "0 kB of 8.0 MB at 1440x1080",
         "video 0% 0:00 of 3:31, 0:01 elapsed, 0 kB of 8.0 MB at 1440x1080"           },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatProgress(c.fraction, c.done_s * 1'000'000, 211'000'000,
                                 c.elapsed_s * 1'000'000, c.size),
                  c.line);
    }
}

} // namespace
} // namespace textdemo
