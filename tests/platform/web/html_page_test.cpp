// The page's metadata: the scenes it marks, each with the show's name for it.

#include "platform/web/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textdemo {
namespace {

std::string MetaOf(const std::string& page)
{
    const std::string open = "<script type=\"application/json\" id=\"show-meta\">";
    const std::size_t start = page.find(open) + open.size();
    return page.substr(start, page.find("</script>", start) - start);
}

// A name goes with its scene's number; a scene beyond the names has none,
// and a name cannot end the script element that holds it.
TEST(HtmlPage, MarksEachSceneWithItsName)
{
    const std::vector<uint8_t> video(4000, 7);
    PageRecording recording;
    for (uint64_t us : {0, 20'000, 40'000}) {
        recording.SceneStarted();
        recording.Frame(video.data(), us);
    }
    const std::vector<std::string> names = {"bar", "a\"b</script>"};
    const std::optional<std::string> page = BuildPage(recording, 60'000, Font{}, false, names);
    ASSERT_TRUE(page.has_value());
    const std::string meta = MetaOf(*page);
    EXPECT_NE(meta.find("\"scenes\":[{\"scene\":1,\"name\":\"bar\",\"frame\":1,\"us\":0},"
                        "{\"scene\":2,\"name\":\"a\\u0022b\\u003c/script>\",\"frame\":2,"
                        "\"us\":20000},{\"scene\":3,\"frame\":3,\"us\":40000}]"),
              std::string::npos)
        << meta;
}

} // namespace
} // namespace textdemo
