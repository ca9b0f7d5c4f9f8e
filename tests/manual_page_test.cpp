// The manual page against the program: every option --help lists is
// described, nothing else is, and the exit statuses and capture formats are
// there; the page renders without a warning and installs with the program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPage = fs::path(TEXTDEMO_SOURCE_DIR) / "doc" / "textdemo.1.in";

std::string Output(const std::string& command, int* status = nullptr)
{
    const textdemo::testing::ShellResult run = textdemo::testing::RunShell(command);
    if (status != nullptr) {
        *status = run.status;
    }
    return run.out;
}

// The long options of --help: the names at the start of its option lines.
std::set<std::string> HelpOptions()
{
    std::set<std::string> options;
    std::istringstream help(Output(TEXTDEMO_BINARY " --help"));
    const std::regex option_line("^  (?:-[a-zA-Z],)?--([a-z0-9-]+)");
    for (std::string line; std::getline(help, line);) {
        std::smatch match;
        if (std::regex_search(line, match, option_line)) {
            options.insert(match[1]);
        }
    }
    return options;
}

// The page's sections by their .SH titles, each as its lines.
std::map<std::string, std::vector<std::string>> Sections()
{
    std::map<std::string, std::vector<std::string>> sections;
    std::istringstream page(textdemo::testing::ReadText(kPage));
    std::string title;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            title = line.substr(4);
            title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
            continue;
        }
        sections[title].push_back(line);
    }
    return sections;
}

// The long options named in the tags (the line after each .TP) of a
// section, written in troff as \-\-name\-more.
std::set<std::string> TaggedOptions(const std::vector<std::string>& lines)
{
    std::set<std::string> options;
    const std::regex option(R"(\\-\\-((?:[a-z0-9]|\\-)+))");
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (lines[k] != ".TP") {
            continue;
        }
        const std::string& tag = lines[k + 1];
        for (auto it = std::sregex_iterator(tag.begin(), tag.end(), option);
             it != std::sregex_iterator(); ++it) {
            options.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
    }
    return options;
}

std::set<std::string> Tags(const std::vector<std::string>& lines)
{
    std::set<std::string> tags;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (lines[k] == ".TP") {
            tags.insert(lines[k + 1]);
        }
    }
    return tags;
}

TEST(ManualPage, DescribesExactlyTheOptionsOfHelp)
{
    std::set<std::string> options = HelpOptions();
    ASSERT_GT(options.size(), 10u) << "--help lists the options";
    // And the one that --help leaves out, for those who install by hand.
    int status = -1;
    EXPECT_FALSE(Output(TEXTDEMO_BINARY " --completions bash", &status).empty());
    EXPECT_EQ(status, 0);
    options.insert("completions");
    EXPECT_EQ(TaggedOptions(Sections()["OPTIONS"]), options);
}

// The scenes the page describes are those --list-scenes lists: "1
// loading-bar" for its row "    1  loading-bar  ...".
TEST(ManualPage, DescribesTheScenesOfTheList)
{
    std::set<std::string> listed;
    std::istringstream rows(Output(TEXTDEMO_BINARY " --list-scenes"));
    const std::regex row(R"(^ *([0-9]+)  ([a-z-]+) )");
    for (std::string line; std::getline(rows, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            listed.insert(".B \"" + match[1].str() + " " +
                          std::regex_replace(match[2].str(), std::regex("-"), "\\-") + "\"");
        }
    }
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(Tags(Sections()["SCENES"]), listed);
}

TEST(ManualPage, DescribesTheExitStatusesAndTheCaptureFormats)
{
    auto sections = Sections();
    const std::set<std::string> statuses = Tags(sections["EXIT STATUS"]);
    for (const char* status : {".B 0", ".B 1", ".B 2", ".B 106", ".B 129"}) {
        EXPECT_EQ(statuses.count(status), 1u) << status;
    }
    EXPECT_EQ(statuses.count(R"(.BR 128 + \fIN\fR)"), 1u) << "the statuses after a signal";

    // Each capture described is an option of the program, and those that
    // write a file of their own are all there.
    const std::set<std::string> captures = TaggedOptions(sections["CAPTURE FORMATS"]);
    const std::set<std::string> help = HelpOptions();
    for (const std::string& capture : captures) {
        EXPECT_EQ(help.count(capture), 1u) << capture;
    }
    for (const char* capture : {"frames", "speaker-log", "wav", "record"}) {
        EXPECT_EQ(captures.count(capture), 1u) << capture;
    }
}

TEST(ManualPage, RendersWithoutWarnings)
{
    int status = -1;
    const std::string warnings = Output("sed 's/@PROJECT_VERSION@/0/' '" + kPage.string() +
                                            "' | groff -man -ww -z -Tutf8 2>&1",
                                        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
}

TEST(ManualPage, InstallsWithTheProgram)
{
    const fs::path prefix = textdemo::testing::TempPath("install");
    int status = -1;
    const std::string log =
        Output("cmake --install '" TEXTDEMO_BUILD_DIR "' --prefix '" + prefix.string() + "' 2>&1",
               &status);
    EXPECT_EQ(status, 0) << log;
    const fs::path program = prefix / "bin" / "textdemo";
    // Compressed, as Debian wants it and as man reads it anywhere.
    const fs::path page = prefix / "share" / "man" / "man1" / "textdemo.1.gz";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
    const std::string installed = Output("gzip -dc '" + page.string() + "'", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(installed.find("@PROJECT_VERSION@"), std::string::npos);
    EXPECT_NE(installed.find(".SH OPTIONS"), std::string::npos);
    fs::remove_all(prefix);
}

} // namespace
