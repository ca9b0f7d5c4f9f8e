// The shells' completions against the program, both ways: each script
// offers every option of --help and nothing else, the sets of values the
// program takes and file names where it takes a file, as the shells
// themselves complete them. They install where each shell looks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_run.h"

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

std::string Quoted(const std::string& word)
{
    return "'" + word + "'";
}

// Bash's completion of the last word, in `dir`: the script's function called
// as bash calls it, with the words of the line.
std::set<std::string> BashCompletes(const std::vector<std::string>& words, const fs::path& dir)
{
    std::string line = "textdemo";
    for (const std::string& word : words) {
        line += " " + Quoted(word);
    }
    const ShellResult run = RunShell("cd " + Quoted(dir.string()) + " && source " +
                                     Quoted((kScripts / "textdemo").string()) + " && COMP_WORDS=(" +
                                     line + ") && COMP_CWORD=" + std::to_string(words.size()) +
                                     " && _textdemo && printf '%s\\n' \"${COMPREPLY[@]}\"");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return LinesOf(run.out);
}

// Fish's completion of a command line, the candidates without their
// descriptions.
std::set<std::string> FishCompletes(const std::string& line, const fs::path& dir)
{
    const ShellResult run = RunShell("cd " + Quoted(dir.string()) + " && fish --no-config -c " +
                                     Quoted("source " + (kScripts / "textdemo.fish").string() +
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

    const std::set<std::string> files = {"show.bin", "shoe.txt", "other"};
    for (const auto& [name, takes] : options) {
        SCOPED_TRACE(name);
        const std::set<std::string> values = BashCompletes({name, ""}, dir);
        if (takes.file) {
            EXPECT_EQ(values, files);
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

TEST_F(Completions, FishOffersWhatTheProgramTakes)
{
    if (!Installed("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    EXPECT_EQ(FishCompletes("textdemo --", dir), Names());
    const std::set<std::string> files = {"show.bin", "shoe.txt", "other"};
    for (const auto& [name, takes] : options) {
        SCOPED_TRACE(name);
        const std::set<std::string> values = FishCompletes("textdemo " + name + " ", dir);
        if (takes.file) {
            EXPECT_EQ(values, files);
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
}

// zsh's completion needs its line editor; what it is handed is checked
// instead: the script run by zsh, with _arguments printing each option's
// description as it is given.
TEST_F(Completions, ZshHandsItsCompleterWhatTheProgramTakes)
{
    if (!Installed("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    const ShellResult run =
        RunShell("zsh -f -c " + Quoted("_arguments() { printf \"%s\\n\" \"$@\" }; source " +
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
        std::string expected;
        if (takes.file) {
            expected = "=_files";
        } else if (!takes.choices.empty()) {
            expected = "=(";
            for (const std::string& choice : takes.choices) {
                expected += choice + (&choice == &takes.choices.back() ? ")" : " ");
            }
        } else if (takes.any_value) {
            expected = "= ";
        }
        EXPECT_EQ(actions[name], expected);
    }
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
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const ShellResult printed = RunShell(testing::Program() + " --completions " + shell);
        EXPECT_EQ(printed.status, 0);
        EXPECT_FALSE(printed.out.empty());
        EXPECT_EQ(text.str(), printed.out);
    }
    fs::remove_all(prefix);
}

} // namespace
} // namespace textdemo
