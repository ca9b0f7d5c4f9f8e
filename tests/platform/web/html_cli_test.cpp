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
    for (const char* marker : {"@META@", "@DATA@", "@STYLE@", "@SCRIPT@"}) {
        EXPECT_EQ(text.find(marker), std::string::npos) << marker;
    }
    // Readable as any file the user makes, not private as a temporary one.
    EXPECT_NE(fs::status(page).permissions() & fs::perms::others_read, fs::perms::none);
    fs::remove_all(dir);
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
