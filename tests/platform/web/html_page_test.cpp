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

std::string ElementText(const std::string& page, const std::string& open)
{
    const std::size_t start = page.find(open);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t text = start + open.size();
    return page.substr(text, page.find("</script>", text) - text);
}

// The program's page: the run to compute, the scenes' names (kept from
// closing their element), the module itself, and a policy that lets the
// page compile it and do nothing else it could not before.
TEST(HtmlPage, CarriesTheRunAndTheEngine)
{
    PageRun run;
    run.seed = 4'000'000'000;
    run.delay = -5;
    run.first_frame = 1200;
    run.frames = 201;
    run.clip = true;
    const std::vector<std::string> names = {"bar", "x</script>"};
    const std::string page = BuildEnginePage(run, Font{}, false, names);
    const std::string meta = MetaOf(page);
    EXPECT_NE(meta.find("\"sceneNames\":[\"bar\",\"x\\u003c/script>\"],\"run\":{\"seed\":"
                        "4000000000,\"delay\":-5,\"firstFrame\":1200,\"frames\":201,"
                        "\"clip\":true}}"),
              std::string::npos)
        << meta;
    // No recording: the frames come from the engine, a WebAssembly module
    // ("\0asm", version 1) in base64.
    EXPECT_EQ(ElementText(page, "<script type=\"application/octet-stream\" id=\"show-data\">"), "");
    EXPECT_EQ(ElementText(page, "<script type=\"application/octet-stream\" id=\"engine\">")
                  .rfind("AGFzbQEAAAA", 0),
              0u);
    EXPECT_NE(page.find("content=\"default-src 'none'; script-src 'unsafe-inline' "
                        "'wasm-unsafe-eval'; style-src 'unsafe-inline'\""),
              std::string::npos);
    EXPECT_NE(page.find("const TextdemoEngine"), std::string::npos);
}

} // namespace
} // namespace textdemo
