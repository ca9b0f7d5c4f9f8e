// --html on the command line of the real program: the page is written whole
// or not at all. (What the page does in a browser is tested in page_test.mjs.)

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

using testing::Listing;

namespace fs = std::filesystem;

using testing::Program;
using testing::RunShell;
using testing::RunTextdemo;
using testing::ShellResult;

// A fresh, empty directory for one test.
fs::path EmptyDirectory()
{
    const fs::path dir = testing::TempPath("-html");
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(HtmlOption, WritesOnePageAndNothingElse)
{
    const fs::path dir = EmptyDirectory();
    const fs::path page = dir / "show.html";
    ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 300 --html '" +
                                  page.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"show.html"});
    const std::string text = testing::ReadText(page);
    EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(text.find("<canvas id=\"screen\" width=\"720\" height=\"400\""), std::string::npos);
    // Every marker of the template was filled.
    for (const char* marker : {"@META@", "@DATA@", "@ENGINE@", "@STYLE@", "@SCRIPT@"}) {
        EXPECT_EQ(text.find(marker), std::string::npos) << marker;
    }
    // Readable as any file the user makes, not private as a temporary one.
    EXPECT_NE(fs::status(page).permissions() & fs::perms::others_read, fs::perms::none);
    fs::remove_all(dir);
}

// The page runs the show again with its own engine: it must be told the run
// as it was, the seed the clock chose and the value typed included.
TEST(HtmlOption, TellsThePageTheRunItWasGiven)
{
    struct Case {
        const char* arguments;
        const char* prefix;
        const char* run;
    };
    const Case cases[] = {
        {"--seed 7 --delay 200 --key-at-frame 300",           "",
         "\"run\":{\"seed\":7,\"delay\":200,\"firstFrame\":1,\"frames\":299,\"clip\":false}"},
 // Typed at the prompt, on standard input.
        {                               "--seed 7", "echo 150 |",
         "\"run\":{\"seed\":7,\"delay\":150,\"firstFrame\":1,\"frames\":10568,"
         "\"clip\":false}"                                                                  },
        {  "--seed 3 --delay 250 --clip 1200-1400",           "",
         "\"run\":{\"seed\":3,\"delay\":250,\"firstFrame\":1200,\"frames\":201,"
         "\"clip\":true}"                                                                   },
    };
    for (const Case& c : cases) {
        const fs::path dir = EmptyDirectory();
        const fs::path page = dir / "show.html";
        ShellResult run =
            RunShell(std::string(c.prefix) + Program() + " --headless " + c.arguments +
                     " --audio none --html '" + page.string() + "' >/dev/null");
        EXPECT_EQ(run.status, 0) << c.arguments << ": " << run.err;
        EXPECT_NE(testing::ReadText(page).find(c.run), std::string::npos) << c.arguments;
        fs::remove_all(dir);
    }
    // Without --seed, the one the clock gave: two runs, two seeds.
    std::vector<std::string> seeds;
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = EmptyDirectory();
        const fs::path page = dir / "show.html";
        ShellResult run =
            RunTextdemo("--headless --delay 200 --key-at-frame 3 --html '" + page.string() + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string text = testing::ReadText(page);
        const std::size_t at = text.find("\"run\":{\"seed\":");
        ASSERT_NE(at, std::string::npos);
        seeds.push_back(text.substr(at, text.find(',', at) - at));
        fs::remove_all(dir);
    }
    EXPECT_NE(seeds[0], seeds[1]);
}

TEST(HtmlOption, AFileThatCannotBeWrittenFailsTheRun)
{
    const fs::path dir = EmptyDirectory();
    struct Case {
        const char* name;
        std::string path;
        std::string prefix;
        const char* message;
    };
    fs::create_directories(dir / "a-directory" / "inside");
    const Case cases[] = {
  // Found before the show starts.
        {     "no such directory", (dir / "missing" / "show.html").string(),                             "","cannot create"                                                                                                            },
        {"a directory in the way",           (dir / "a-directory").string(),                             "", "cannot create"},
 // A disk that fills up while the page is written (a file size limit
  // makes the write fail as a full disk does).
        {     "the disk fills up",             (dir / "full.html").string(), "trap '' XFSZ; ulimit -f 64; ",
         "cannot write"                                                                                                     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellResult run = RunTextdemo(
            "--headless --delay 200 --seed 1 --key-at-frame 2000 --html '" + c.path + "'",
            c.prefix);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string(c.message) + " " + c.path), std::string::npos)
            << run.err;
        // No half page, no temporary file left behind.
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"a-directory"});
    }
    fs::remove_all(dir);
}

TEST(HtmlOption, ABadFontIsAUsageError)
{
    const fs::path dir = EmptyDirectory();
    ShellResult run = RunTextdemo("--headless --delay 200 --font '" + (dir / "none.psf").string() +
                                  "' --html '" + (dir / "show.html").string() + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Listing(dir).empty());
    fs::remove_all(dir);
}

} // namespace
} // namespace textdemo
