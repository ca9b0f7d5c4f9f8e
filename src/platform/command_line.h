#pragma once

// The command line as one table: each backend declares its options beside its
// code, and the same table is checked by the parser, listed by --help and
// offered by the shell completions. Every message is in the program's own
// words ("textdemo: --volume: 'abc' is not a whole number from 0 to 100"),
// made by the options' own checks rather than by rewording the parser's.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace textdemo {

inline constexpr int kUsageError = 2;
// What CommandLine::Parse returns when the show is to go on.
inline constexpr int kGoOn = -1;

// What a shell can offer as an option's value. NumberedFile is "N:FILE", a
// number and a file name.
enum class ValueKind : uint8_t { None, File, Choice, Text, NumberedFile };

// The group of the options that --help and the completions leave out. The
// parser's own empty group would do that too, but it also drops the option's
// name from the messages.
inline constexpr const char* kHiddenGroup = "hidden";

// An option as --help shows it, under its group's heading.
struct OptionText {
    std::string group;
    std::string name;
    std::string value_name; // "N", "FILE"; empty for a flag
    std::string help;
};

// What the table knows of an option beyond what the parser holds.
struct OptionEntry {
    const CLI::Option* option = nullptr;
    // What its value must be, as the messages say it: "a file name".
    std::string takes;
    ValueKind kind = ValueKind::None;
    std::vector<std::string> choices;
    // What the completions offer of a Text value, which may also be another.
    std::vector<std::string> offered;
};

// A value's problem after "--name: " ("'abc' is not ..."); empty when none.
using ValueCheck = std::function<std::string(const std::string& value)>;
using ValueKeep = std::function<void(const std::string& value)>;

class CommandLine {
  public:
    CommandLine(std::string description, std::string version);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CLI::App& App() { return app_; }
    const CLI::App& App() const { return app_; }
    // The table's entry of an option; nullptr for one it does not hold.
    const OptionEntry* Entry(const CLI::Option* option) const;

    // A flag; given more than once, it is still on.
    CLI::Option* AddFlag(const OptionText& text, bool& target);
    // A value of any text, kept in `target`.
    CLI::Option* AddFile(const OptionText& text, std::string& target);
    // A whole number from least to most, written in decimal with an optional
    // sign.
    CLI::Option* AddWholeNumber(const OptionText& text, int64_t least, int64_t most,
                                std::function<void(int64_t)> keep);
    // One of a set of values, each named. An alias is another spelling of a
    // choice's name, taken as it but never listed: the messages and the
    // completions offer each choice once.
    template <typename T>
    CLI::Option* AddChoice(const OptionText& text,
                           const std::vector<std::pair<std::string, T>>& choices, T& target,
                           const std::vector<std::pair<std::string, std::string>>& aliases = {})
    {
        std::vector<std::string> names;
        for (const auto& choice : choices) {
            names.push_back(choice.first);
        }
        return AddChoiceNames(text, names, aliases, [choices, &target](std::size_t index) {
            target = choices[index].second;
        });
    }
    // A value that `accepts` says is what the option takes (`takes`, as the
    // messages say it); the last one given is kept.
    CLI::Option* AddValue(const OptionText& text, const std::string& takes, ValueKind kind,
                          std::function<bool(const std::string&)> accepts, ValueKeep keep);
    // The same, for an option that may be given any number of times: every
    // value is kept, in order.
    CLI::Option* AddValues(const OptionText& text, const std::string& takes, ValueKind kind,
                           std::function<bool(const std::string&)> accepts, ValueKeep keep);

    // A flag that prints `answer()` on standard output and ends the run,
    // answered as soon as it is read, as --help and --version are.
    CLI::Option* AddAnswerFlag(const OptionText& text, std::function<std::string()> answer);

    // Values that the completions offer for an option added with AddValue.
    void Offer(const CLI::Option* option, std::vector<std::string> values);

    // A further check of an option's values, made once every argument is read.
    static void Check(CLI::Option* option, ValueCheck check);
    // Relations to another option, by its name, checked once every argument
    // is read, so that their order on the line does not matter.
    void Needs(CLI::Option* option, const std::string& other);
    void DoesNotGoWith(CLI::Option* option, const std::string& other);
    // A check of the option named `name` by a part of the program that did
    // not declare it (the video's of --crt), kept until the line is parsed,
    // so that it does not matter which of the two is declared first. The
    // checks an option's own declaration made run before these.
    void CheckNamed(const std::string& name, ValueCheck check);

    // The order in which --help and the completions list the options, by
    // their long names ("--video"), whatever order the parts of the program
    // declared them in; an option not named comes after those named, in the
    // order declared.
    void ListInOrder(std::vector<std::string> names);
    // The options --help and the completions list, in that order.
    std::vector<const CLI::Option*> Listed() const;

    // --help as it is written at this width.
    std::string Help(std::size_t width);

    // Parses the arguments. kGoOn, or the status to end with: 0 after --help,
    // --version or an answer flag's text were printed (1 when they could not
    // be), kUsageError after a one-line message on stderr.
    int Parse(int argc, const char* const* argv);

  private:
    // Help and version, and the checks kept by name, once every part of the
    // program has declared its options.
    void Complete();
    void AddHelpAndVersion();
    CLI::Option* AddChoiceNames(const OptionText& text, const std::vector<std::string>& names,
                                const std::vector<std::pair<std::string, std::string>>& aliases,
                                std::function<void(std::size_t)> keep);
    CLI::Option* Add(const OptionText& text, const std::string& takes, ValueKind kind,
                     std::function<bool(const std::string&)> accepts, CLI::callback_t callback);
    std::string FailureMessage(const CLI::Error& error) const;
    // The option an unknown one was most likely meant to be; empty if none
    // is near.
    std::string NearestOption(const std::string& unknown) const;

    CLI::App app_;
    std::string version_;
    std::vector<OptionEntry> entries_;
    std::vector<std::pair<std::string, ValueCheck>> named_checks_;
    std::vector<std::string> order_;
    // The arguments of the parse under way, for the failure message.
    std::vector<std::string> arguments_;
    // The text of the answer flag that ended the parse.
    std::string answer_;
};

// "+42" and "42" are 42; "0x10", "1.5", " 1" and "" are not whole numbers.
std::optional<int64_t> ReadWholeNumber(const std::string& text, int64_t least, int64_t most);

// The text asked for (--help, --version) reached standard output, or the run
// fails as a write to a full disk or a closed descriptor must: `status`, or 1
// after a message. errno is cleared before the text is printed, so that a
// write that failed says why.
int PrintedToStandardOutput(int status);

// The columns of the terminal on standard output; 80 when it is not one.
std::size_t OutputWidth();

} // namespace textdemo
