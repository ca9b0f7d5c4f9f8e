// The shells' completions against the program, both ways: each script
// offers every option of --help and nothing else, the sets of values the
// program takes, the scenes of --clip, and file names where it takes a file
// (after "N:" for --snapshot), as the shells themselves complete them. They
// install where each shell looks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/pty_program.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using testing::RunShell;
using testing::ShellResult;

const fs::path kScripts = fs::path(TEXTDEMO_BUILD_DIR) / "completions";

// What an option takes, as the program says when its value is missing:
// "needs a file name", "needs one of auto, none", "needs a whole number...".
struct Takes {
    bool file = false;
    bool numbered_file = false;       // N:FILE
    std::vector<std::string> choices; // empty unless one of a set
    bool any_value = false;
};

std::vector<std::string> Split(const std::string& text, const std::string& between)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(between, start)) != std::string::npos;
         start = end + between.size()) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::set<std::string> LinesOf(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.insert(line);
        }
    }
    return lines;
}

// The long options of --help, each with what it takes (nothing for a flag).
std::map<std::string, Takes> ProgramOptions()
{
    std::map<std::string, Takes> options;
    const std::regex option_line("^  (?:-[a-zA-Z],)?(--[a-z0-9-]+)( [^ ]+)?(?:  |$)");
    std::istringstream help(RunShell(testing::Program() + " --help").out);
    for (std::string line; std::getline(help, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, option_line)) {
            continue;
        }
        Takes takes;
        if (match[2].matched) {
            const ShellResult missing = RunShell(testing::Program() + " " + match[1].str());
            const std::string prefix = "textdemo: " + match[1].str() + ": needs ";
            EXPECT_TRUE(missing.err.starts_with(prefix)) << missing.err;
            const std::string needs = missing.err.substr(prefix.size());
            takes.any_value = true;
            takes.file = needs == "a file name\n";
            takes.numbered_file = needs.starts_with("N:FILE");
            if (needs.starts_with("one of ")) {
                takes.choices = Split(needs.substr(7, needs.size() - 8), ", ");
            }
            // An option whose value may be left out says what it needs
            // besides; a wrong value says which it takes. (Never asked of a
            // file's option: the run would make the file.)
            const std::string not_one = "textdemo: " + match[1].str() + ": 'wrong' is not one of ";
            const ShellResult wrong =
                takes.file ? ShellResult{}
                           : RunShell(testing::Program() + " " + match[1].str() + " wrong");
            if (takes.choices.empty() && wrong.err.starts_with(not_one)) {
                takes.choices = Split(
                    wrong.err.substr(not_one.size(), wrong.err.size() - not_one.size() - 1), ", ");
            }
        }
        options[match[1].str()] = takes;
    }
    return options;
}

// The scenes as --clip takes them, by number and by name, from the program's
// own list.
std::set<std::string> SceneValues()
{
    std::set<std::string> values;
    std::istringstream rows(RunShell(testing::Program() + " --list-scenes").out);
    std::string heading;
    std::getline(rows, heading);
    for (std::string number, name, rest; rows >> number >> name && std::getline(rows, rest);) {
        if (number == "At") {
            break;
        }
        values.insert("scene:" + number);
        values.insert("scene:" + name);
    }
    EXPECT_EQ(values.size(), 32u);
    return values;
}

// Bash's completion of the last word, in `dir`: the script's function called
// as bash calls it, with the words of the line as bash breaks them (at "="
// and ":" as well as at blanks, unless `word_breaks` says otherwise).
std::set<std::string> BashCompletes(const std::vector<std::string>& words, const fs::path& dir,
                                    const std::string& word_breaks = "")
{
    std::string line = "textdemo";
    for (const std::string& word : words) {
        line += " " + testing::Quoted(word);
    }
    std::string breaks;
    if (!word_breaks.empty()) {
        breaks = "COMP_WORDBREAKS=" + testing::Quoted(word_breaks) + " && ";
    }
    const ShellResult run =
        RunShell("cd " + testing::Quoted(dir.string()) + " && source " +
                 testing::Quoted((kScripts / "textdemo").string()) + " && " + breaks +
                 "COMP_WORDS=(" + line + ") && COMP_CWORD=" + std::to_string(words.size()) +
                 " && _textdemo && printf '%s\\n' \"${COMPREPLY[@]}\"");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return LinesOf(run.out);
}

// Fish's completion of a command line, the candidates without their
// descriptions.
std::set<std::string> FishCompletes(const std::string& line, const fs::path& dir)
{
    const ShellResult run =
        RunShell("cd " + testing::Quoted(dir.string()) + " && fish --no-config -c " +
                 testing::Quoted("source " + (kScripts / "textdemo.fish").string() +
                                 "; complete -C \"" + line + "\""));
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> candidates;
    for (const std::string& candidate : LinesOf(run.out)) {
        candidates.insert(candidate.substr(0, candidate.find('\t')));
    }
    return candidates;
}

bool Installed(const char* shell)
{
    return RunShell(std::string("command -v ") + shell).status == 0;
}

class Completions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = testing::EmptyFolder("-completions");
        for (const char* file : {"show.bin", "shoe.txt", "other"}) {
            std::ofstream(dir / file) << "x";
        }
        options = ProgramOptions();
        ASSERT_GT(options.size(), 20u);
        offered["--clip"] = SceneValues();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& [name, takes] : options) {
            names.insert(name);
        }
        return names;
    }

    fs::path dir;
    std::map<std::string, Takes> options;
    // The values offered for options that take others too.
    std::map<std::string, std::set<std::string>> offered;
    const std::set<std::string> files = {"show.bin", "shoe.txt", "other"};
};

TEST_F(Completions, TheProgramTakesEachValueOfASetAndNoOther)
{
    std::size_t sets = 0;
    for (const auto& [name, takes] : options) {
        if (takes.choices.empty()) {
            continue;
        }
        ++sets;
        // A stray word ends the run once the options have passed their checks
        // (those that need --window or --video among them).
        for (const std::string& value : takes.choices) {
            SCOPED_TRACE(name + " " + value);
            const ShellResult run = RunShell(testing::Program() + " --window --video x.mp4 " +
                                             name + " " + value + " stray");
            EXPECT_EQ(run.err,
                      "textdemo: 'stray': the program takes no arguments (see textdemo --help)\n");
        }
        const ShellResult wrong = RunShell(testing::Program() + " " + name + " wrong");
        EXPECT_TRUE(wrong.err.starts_with("textdemo: " + name + ": 'wrong' is not one of "))
            << wrong.err;
    }
    EXPECT_EQ(sets, 6u)
        << "--colors, --audio, --aspect, --crt, --snapshot-aspect and --video-aspect";
    for (const std::string& value : offered["--clip"]) {
        SCOPED_TRACE(value);
        const ShellResult run =
            RunShell(testing::Program() + " --video x.mp4 --clip " + value + " stray");
        EXPECT_EQ(run.err,
                  "textdemo: 'stray': the program takes no arguments (see textdemo --help)\n");
    }
}

TEST_F(Completions, BashOffersWhatTheProgramTakes)
{
    std::set<std::string> long_names;
    for (const std::string& name : BashCompletes({"--"}, dir)) {
        long_names.insert(name);
    }
    EXPECT_EQ(long_names, Names());
    EXPECT_EQ(BashCompletes({"--snap"}, dir),
              (std::set<std::string>{"--snapshot", "--snapshot-aspect"}));
    EXPECT_EQ(BashCompletes({"-"}, dir).count("-h"), 1u);

    for (const auto& [name, takes] : options) {
        SCOPED_TRACE(name);
        const std::set<std::string> values = BashCompletes({name, ""}, dir);
        if (takes.file) {
            EXPECT_EQ(values, files);
        } else if (takes.numbered_file) {
            EXPECT_EQ(values, std::set<std::string>()) << "the number first";
            EXPECT_EQ(BashCompletes({name, "12", ":", ""}, dir), files);
        } else if (offered.count(name) != 0) {
            EXPECT_EQ(values, offered[name]);
        } else if (!takes.choices.empty()) {
            EXPECT_EQ(values, std::set<std::string>(takes.choices.begin(), takes.choices.end()));
            // Written with "=", which bash breaks into words of its own.
            EXPECT_EQ(BashCompletes({name, "=", takes.choices.back().substr(0, 1)}, dir)
                          .count(takes.choices.back()),
                      1u);
        } else if (takes.any_value) {
            EXPECT_EQ(values, std::set<std::string>()) << "nothing to offer for a number";
        } else {
            EXPECT_EQ(values.count("--headless"), 1u) << "after a flag, the options";
        }
    }
    EXPECT_EQ(BashCompletes({"--frames", "sho"}, dir),
              (std::set<std::string>{"show.bin", "shoe.txt"}));
    EXPECT_EQ(BashCompletes({"--colors", "2"}, dir), (std::set<std::string>{"256"}));
}

// Bash breaks "scene:pl" at its colon, and puts in only what follows the
// colon: the script completes the whole value and hands back that part. A
// shell whose word breaks lack the colon gets whole values.
TEST_F(Completions, BashCompletesValuesWithAColon)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string word_breaks;
        std::set<std::string> offered;
    };
    // Bash's own breaks but the colon (and the quote, which the test cannot pass).
    const std::string no_colon = " \t\n\"><=;|&(";
    const Case cases[] = {
        {         "a scene's start",
         {"--clip", "scene", ":", "pl"},
         "",                   {"plasma", "plasma-letters", "plasma-road"}                                                              },
        {                 "after =",
         {"--clip", "=", "scene", ":", "pl"},
         "",                   {"plasma", "plasma-letters", "plasma-road"}                                                              },
        {          "just the colon",         {"--clip", "scene", ":"}, "",                                                            {}},
        {                "unbroken",
         {"--clip", "scene:pl"},
         no_colon, {"scene:plasma", "scene:plasma-letters", "scene:plasma-road"}                                                        },
        {               "an aspect",           {"--aspect", "4", ":"}, "",                                                         {"3"}},
        {          "a frame's file", {"--snapshot", "12", ":", "sho"}, "",                                      {"show.bin", "shoe.txt"}},
        {"a frame's file, unbroken",
         {"--snapshot", "12:sho"},
         no_colon,                                {"12:show.bin", "12:shoe.txt"}                                                        },
        {     "a file with a colon",      {"--frames", "a", ":", "b"}, "",                                                     {"b.txt"}},
    };
    std::ofstream(dir / "a:b.txt") << "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> completed = BashCompletes(c.words, dir, c.word_breaks);
        if (c.offered.empty()) {
            // After "scene:" alone, every number and name.
            EXPECT_EQ(completed.size(), 32u);
            EXPECT_EQ(completed.count("plasma-road"), 1u);
        } else {
            EXPECT_EQ(completed, c.offered);
        }
    }
}

TEST_F(Completions, FishOffersWhatTheProgramTakes)
{
    if (!Installed("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    EXPECT_EQ(FishCompletes("textdemo --", dir), Names());
    for (const auto& [name, takes] : options) {
        SCOPED_TRACE(name);
        const std::set<std::string> values = FishCompletes("textdemo " + name + " ", dir);
        if (takes.file) {
            EXPECT_EQ(values, files);
        } else if (takes.numbered_file) {
            EXPECT_EQ(values, std::set<std::string>()) << "the number first";
            EXPECT_EQ(FishCompletes("textdemo " + name + " 12:", dir),
                      (std::set<std::string>{"12:show.bin", "12:shoe.txt", "12:other"}));
        } else if (offered.count(name) != 0) {
            EXPECT_EQ(values, offered[name]);
        } else if (!takes.choices.empty()) {
            EXPECT_EQ(values, std::set<std::string>(takes.choices.begin(), takes.choices.end()));
        } else if (takes.any_value) {
            EXPECT_EQ(values, std::set<std::string>());
        } else {
            EXPECT_EQ(values.count("show.bin"), 0u) << "no files after a flag";
        }
    }
    EXPECT_EQ(FishCompletes("textdemo --frames sho", dir),
              (std::set<std::string>{"show.bin", "shoe.txt"}));
    EXPECT_EQ(FishCompletes("textdemo --clip scene:pl", dir),
              (std::set<std::string>{"scene:plasma", "scene:plasma-letters", "scene:plasma-road"}));
    EXPECT_EQ(FishCompletes("textdemo --snapshot=12:sho", dir),
              (std::set<std::string>{"--snapshot=12:show.bin", "--snapshot=12:shoe.txt"}));
}

// zsh's completion needs its line editor; what it is handed is checked
// instead: the script run by zsh, with _arguments printing each option's
// description as it is given.
TEST_F(Completions, ZshHandsItsCompleterWhatTheProgramTakes)
{
    if (!Installed("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    const ShellResult run = RunShell(
        "zsh -f -c " + testing::Quoted("_arguments() { printf \"%s\\n\" \"$@\" }; source " +
                                       (kScripts / "_textdemo").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    // '*--snapshot=[Write frame N]:N\:FILE.png: ': repeat, name, value, action.
    const std::regex described(R"(^\*?(--?[a-z0-9-]+)(=?)\[[^\]]*\](?::(?:[^:\\]|\\.)*:(.*))?$)");
    std::map<std::string, std::string> actions;
    for (const std::string& line : LinesOf(run.out)) {
        std::smatch match;
        if (line == "-S" || line == ":") {
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, match, described)) << line;
        if (match[1].str().starts_with("--")) {
            actions[match[1].str()] = match[2].str() + match[3].str();
        }
    }
    std::set<std::string> names;
    for (const auto& [name, action] : actions) {
        names.insert(name);
    }
    EXPECT_EQ(names, Names());
    for (const auto& [name, takes] : options) {
        SCOPED_TRACE(name);
        const std::string& action = actions[name];
        std::set<std::string> set;
        if (offered.count(name) != 0) {
            set = offered[name];
        } else {
            set.insert(takes.choices.begin(), takes.choices.end());
        }
        if (takes.file) {
            EXPECT_EQ(action, "=_files");
        } else if (takes.numbered_file) {
            EXPECT_NE(action.find("_files"), std::string::npos) << action;
        } else if (!set.empty()) {
            // "=(1\:1 4\:3)": the words of the set, a colon escaped so that it
            // does not end the action.
            ASSERT_TRUE(action.starts_with("=(") && action.ends_with(")")) << action;
            std::istringstream words(action.substr(2, action.size() - 3));
            std::set<std::string> given;
            for (std::string word; words >> word;) {
                given.insert(std::regex_replace(word, std::regex(R"(\\:)"), ":"));
                EXPECT_EQ(std::regex_search(word, std::regex("(^|[^\\\\]):")), false) << word;
            }
            EXPECT_EQ(given, set);
        } else if (takes.any_value) {
            EXPECT_EQ(action, "= ");
        } else {
            EXPECT_EQ(action, "");
        }
    }
}

// zsh's own completion, in an interactive zsh on a terminal of the test's
// own: what a Tab puts on the line, and what a second Tab lists when the
// first left a choice.
TEST_F(Completions, ZshCompletesInItsLineEditor)
{
    const ShellResult zsh_path = RunShell("command -v zsh");
    if (zsh_path.status != 0) {
        GTEST_SKIP() << "zsh is not installed";
    }
    std::ofstream(dir / ".zshrc") << "fpath=(" << testing::Quoted(kScripts.string())
                                  << " $fpath)\nautoload -U compinit\ncompinit -u -D\n"
                                  << "PS1='%% '\ncd " << testing::Quoted(dir.string()) << "\n";
    using namespace std::chrono_literals;
    testing::PtyProgram zsh({zsh_path.out.substr(0, zsh_path.out.find('\n')), "-i"}, 0,
                            {"ZDOTDIR=" + dir.string(), "HOME=" + dir.string(),
                             std::string("PATH=") + std::getenv("PATH")});
    ASSERT_TRUE(zsh.Started());
    ASSERT_TRUE(zsh.WaitForOutput("% ", 20s)) << zsh.Output();
    struct Case {
        const char* typed;
        const char* line;             // after one Tab
        std::set<std::string> listed; // after a second; none when the first was the one
    };
    const Case cases[] = {
        { "textdemo --clip scene:pl",
         "textdemo --clip scene:plasma", {"scene:plasma", "scene:plasma-letters", "scene:plasma-road"}                               },
        { "textdemo --clip=scene:cr", "textdemo --clip=scene:credits ",                                                            {}},
        {      "textdemo --aspect 4",         "textdemo --aspect 4:3 ",                                                            {}},
        {      "textdemo --colors t",   "textdemo --colors truecolor ",                                                            {}},
        {"textdemo --snapshot 12:sh",     "textdemo --snapshot 12:sho",                                      {"shoe.txt", "show.bin"}},
        {"textdemo --snapshot=3:oth",   "textdemo --snapshot=3:other ",                                                            {}},
        {    "textdemo --frames oth",       "textdemo --frames other ",                                                            {}},
    };
    // The terminal's controls out of what zsh sends, so that the line and
    // the listing read as text.
    const std::regex controls("\x1b(\\[[0-9;?]*[A-Za-z]|[=>])|[\x07\x08]");
    auto since = [&](std::size_t from) {
        return std::regex_replace(zsh.Output().substr(from), controls, "");
    };
    auto wait_for = [&](std::size_t from, const std::string& text) {
        for (auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            if (since(from).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t from = zsh.Output().size();
        zsh.Type(std::string(c.typed) + "\t");
        EXPECT_TRUE(wait_for(from, c.line)) << since(from);
        if (!c.listed.empty()) {
            // The listing is a row of its own, the line drawn again after it.
            const std::size_t listed_from = zsh.Output().size();
            zsh.Type("\t");
            EXPECT_TRUE(wait_for(listed_from, std::string("\r") + c.line)) << since(listed_from);
            const std::string listing = since(listed_from);
            const std::size_t row = listing.find("\r\n");
            ASSERT_NE(row, std::string::npos) << listing;
            std::istringstream words(listing.substr(row + 2));
            std::string listed_row;
            std::getline(words, listed_row, '\r');
            words.str(listed_row);
            std::set<std::string> listed;
            for (std::string word; words >> word;) {
                listed.insert(word);
            }
            EXPECT_EQ(listed, c.listed);
        }
        // Ctrl-U empties the line for the next.
        zsh.Type("\x15");
    }
    zsh.Type("exit\r");
    EXPECT_TRUE(zsh.WaitExit(10s).has_value());
}

TEST(CompletionsInstall, GoWhereEachShellLooks)
{
    const fs::path prefix = testing::EmptyFolder("-prefix");
    const ShellResult install =
        RunShell("cmake --install '" TEXTDEMO_BUILD_DIR "' --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.status, 0) << install.err;
    const std::map<std::string, fs::path> installed = {
        {"bash",    prefix / "share/bash-completion/completions/textdemo"},
        { "zsh",        prefix / "share/zsh/vendor-completions/_textdemo"},
        {"fish", prefix / "share/fish/vendor_completions.d/textdemo.fish"},
    };
    for (const auto& [shell, path] : installed) {
        SCOPED_TRACE(shell);
        const ShellResult printed = RunShell(testing::Program() + " --completions " + shell);
        EXPECT_EQ(printed.status, 0);
        EXPECT_FALSE(printed.out.empty());
        EXPECT_EQ(testing::ReadText(path), printed.out);
    }
    fs::remove_all(prefix);
}

} // namespace
} // namespace textdemo
