/*
 * Declares the program's options on a CLI11 parser, reads the arguments, and words the help and
 * the error messages. The methods that add options also note each one in entries_, where Offer and
 * FailureMessage find it again. Everything is to be declared before Help or Parse, since both call
 * Complete, which adds the help and version flags and attaches the checks held by name. Values
 * pass their checks before they reach the callbacks that keep them. Parse returns kGoOn when the
 * program should carry on, and otherwise the status to exit with.
 */
#include "platform/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "platform/help_format.h"

namespace textdemo {

namespace {

constexpr const char* kHelpGroup = "Help";
constexpr std::size_t kWidthWhenNotATerminal = 80;

// What the parser stores for a flag given without "=value".
constexpr const char* kFlagGiven = "true";

// As with every check here, an empty string accepts the value and any other is the complaint.
std::string NoValue(const std::string& value)
{
    return value == kFlagGiven ? std::string() : std::string("takes no value");
}

std::string NotWhat(const std::string& value, const std::string& takes)
{
    return "'" + value + "' is not " + takes;
}

std::string OneOf(const std::vector<std::string>& names)
{
    std::string takes = "one of ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        takes += (k == 0 ? "" : ", ") + names[k];
    }
    return takes;
}

// The edits that turn one name into the other: a character put in, taken
// out, changed, or two neighbours swapped ("vidoe" is one from "video").
std::size_t EditDistance(const std::string& from, const std::string& to)
{
    // Three rows of the table: the swap looks two back.
    std::vector<std::size_t> before(to.size() + 1);
    // The row for one character less of `from`; `before` is the row for two less.
    std::vector<std::size_t> last(to.size() + 1);
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        // Making the first j characters out of nothing takes j insertions.
        last[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        // Turning i characters into nothing takes i removals.
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            // In turn: take out a character of `from`, put in one of `to`, or change one into the
            // other, which is free when they are equal.
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            // For "vidoe" and "video" at i = j = 5, the last two letters are crossed and before[3]
            // is 0, as "vid" matches, so the result is 1. Without the swap it would be 2.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // The two swaps move each row back by one: the finished row becomes `last`, and the oldest
        // becomes `row`, to be overwritten.
        std::swap(before, last);
        std::swap(last, row);
    }
    // The finished row is in `last` after the swaps, and also when `from` is empty and the loop
    // never ran.
    return last[to.size()];
}

} // namespace

std::optional<int64_t> ReadWholeNumber(const std::string& text, int64_t least, int64_t most)
{
    const char* first = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars reads a minus sign but not a plus, so the plus is skipped here.
    if (first != end && *first == '+') {
        ++first;
    }
    int64_t value = 0;
    auto [after, error] = std::from_chars(first, end, value);
    // The whole text has to be the number: "12x" reads as 12 but stops short of the end, and is
    // refused. A number too large for 64 bits comes back as an error.
    if (error != std::errc{} || after != end || first == end || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

int PrintedToStandardOutput(int status)
{
    // Taken before the flush, which may change errno. A write that failed earlier leaves its mark
    // in ferror even when this flush succeeds, and its reason can only be the errno found on
    // entry.
    int error = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed) {
        error = errno;
    }
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    // EIO stands in when the stream is marked as failed but no reason was left in errno.
    std::fprintf(stderr, "textdemo: write error: %s\n", std::strerror(error != 0 ? error : EIO));
    return 1;
}

std::size_t OutputWidth()
{
    winsize size{};
    // A terminal may report 0 columns, which would leave the help no width, so that too falls back
    // to 80.
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return size.ws_col;
    }
    return kWidthWhenNotATerminal;
}

CommandLine::CommandLine(std::string description, std::string version)
    : app_(std::move(description), "textdemo"), version_(std::move(version))
{
}

// Null for an option without an entry, such as the help and version flags, and for a null option;
// FailureMessage relies on this.
const OptionEntry* CommandLine::Entry(const CLI::Option* option) const
{
    for (const OptionEntry& entry : entries_) {
        if (entry.option == option) {
            return &entry;
        }
    }
    return nullptr;
}

// The parser writes to `target` while it reads the line, so the variable must outlive the parsing.
CLI::Option* CommandLine::AddFlag(const OptionText& text, bool& target)
{
    CLI::Option* option = app_.add_flag(text.name, target, text.help)->group(text.group);
    // The parser would take "--window=yes" and "--window=0"; the manual page
    // knows only "--window".
    Check(option, NoValue);
    entries_.push_back({option, "", ValueKind::None, {}, {}});
    return option;
}

CLI::Option* CommandLine::AddAnswerFlag(const OptionText& text, std::function<std::string()> answer)
{
    // Printed by Parse, after the parser has let go, so that a failed write
    // is told by the same check as --help's.
    CLI::Option* option = app_.add_flag_callback(
                                  text.name,
                                  [this, answer = std::move(answer)] {
                                      // The text is stored before the throw, which ends the
                                      // parsing. Parse catches CLI::Success and prints what it
                                      // finds in answer_.
                                      answer_ = answer();
                                      throw CLI::Success();
                                  },
                                  text.help)
                              ->group(text.group)
                              ->trigger_on_parse();
    Check(option, NoValue);
    entries_.push_back({option, "", ValueKind::None, {}, {}});
    return option;
}

// Replaces the values offered earlier for the option; one without an entry is left alone.
void CommandLine::Offer(const CLI::Option* option, std::vector<std::string> values)
{
    for (OptionEntry& entry : entries_) {
        if (entry.option == option) {
            entry.offered = std::move(values);
        }
    }
}

// Any text is accepted as a name; whether the file can be opened is not tested here. `target` is
// held by reference and must outlive the parsing.
CLI::Option* CommandLine::AddFile(const OptionText& text, std::string& target)
{
    return AddValue(
        text, "a file name", ValueKind::File, [](const std::string&) { return true; },
        [&target](const std::string& value) { target = value; });
}

CLI::Option* CommandLine::AddWholeNumber(const OptionText& text, int64_t least, int64_t most,
                                         std::function<void(int64_t)> keep)
{
    return AddValue(
        text, "a whole number from " + std::to_string(least) + " to " + std::to_string(most),
        ValueKind::Text,
        [least, most](const std::string& value) {
            return ReadWholeNumber(value, least, most).has_value();
        },
        [least, most, keep](const std::string& value) {
            // The check above has already accepted this text with the same bounds, so the result
            // holds a number.
            keep(*ReadWholeNumber(value, least, most));
        });
}

CLI::Option*
CommandLine::AddChoiceNames(const OptionText& text, const std::vector<std::string>& names,
                            const std::vector<std::pair<std::string, std::string>>& aliases,
                            std::function<void(std::size_t)> keep)
{
    // Copies the names and aliases, since it runs during parsing, after the caller's lists may be
    // gone. With names "auto" and "never" and "off" as an alias of "never", "off" gives 1; an
    // unknown word gives 2, the count, which the check refuses.
    auto index_of = [names, aliases](const std::string& value) {
        std::string name = value;
        for (const auto& [alias, meant] : aliases) {
            if (alias == value) {
                name = meant;
            }
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == name) {
                return k;
            }
        }
        return names.size();
    };
    CLI::Option* option = AddValue(
        text, OneOf(names), ValueKind::Choice,
        [index_of, count = names.size()](const std::string& value) {
            return index_of(value) < count;
        },
        [index_of, keep](const std::string& value) { keep(index_of(value)); });
    // The last entry is the one AddValue has just added, so this must come before another option
    // is declared.
    entries_.back().choices = names;
    return option;
}

CLI::Option* CommandLine::AddValue(const OptionText& text, const std::string& takes, ValueKind kind,
                                   std::function<bool(const std::string&)> accepts, ValueKeep keep)
{
    CLI::Option* option =
        Add(text, takes, kind, std::move(accepts), [keep](const CLI::results_t& values) {
            keep(values.back());
            return true;
        });
    // Given twice, the option keeps its last value, but the earlier one is still checked and can
    // still fail the line.
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* CommandLine::AddValues(const OptionText& text, const std::string& takes,
                                    ValueKind kind, std::function<bool(const std::string&)> accepts,
                                    ValueKeep keep)
{
    CLI::Option* option =
        Add(text, takes, kind, std::move(accepts), [keep](const CLI::results_t& values) {
            // Called once for each value, in the order of the command line, so `keep` should add
            // to what it has rather than replace it.
            for (const std::string& value : values) {
                keep(value);
            }
            return true;
        });
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* CommandLine::Add(const OptionText& text, const std::string& takes, ValueKind kind,
                              std::function<bool(const std::string&)> accepts,
                              CLI::callback_t callback)
{
    CLI::Option* option = app_.add_option(text.name, std::move(callback), text.help)
                              ->type_name(text.value_name)
                              ->expected(1)
                              ->group(text.group);
    Check(option, [accepts = std::move(accepts), takes](const std::string& value) {
        return accepts(value) ? std::string() : NotWhat(value, takes);
    });
    // The words in `takes` also serve FailureMessage when the value is missing; flags leave them
    // empty.
    entries_.push_back({option, takes, kind, {}, {}});
    return option;
}

// Checks add up on an option, so its own check of the value and those of Needs or DoesNotGoWith
// can stand together.
void CommandLine::Check(CLI::Option* option, ValueCheck check)
{
    // The parser runs an option's checks when every argument has been read,
    // on each value given, and puts "--name: " before what they say.
    option->check(CLI::Validator(
        [check = std::move(check)](std::string& value) { return check(value); }, ""));
}

void CommandLine::Needs(CLI::Option* option, const std::string& other)
{
    // Runs only when `option` is given, and after the whole line is read, so the order of the two
    // on the line does not matter. `other` must be declared by then, because get_option throws for
    // an unknown name. The captured `this` must stay valid until then.
    Check(option, [this, other](const std::string&) {
        return app_.get_option(other)->count() == 0 ? "needs " + other : std::string();
    });
}

void CommandLine::DoesNotGoWith(CLI::Option* option, const std::string& other)
{
    // Set on one of the two options, this is enough to refuse the pair in either order.
    Check(option, [this, other](const std::string&) {
        return app_.get_option(other)->count() != 0 ? "does not go with " + other : std::string();
    });
}

void CommandLine::CheckNamed(const std::string& name, ValueCheck check)
{
    // Held by name until Complete, so the check may be registered before its option is declared.
    named_checks_.emplace_back(name, std::move(check));
}

void CommandLine::ListInOrder(std::vector<std::string> names)
{
    order_ = std::move(names);
}

std::vector<const CLI::Option*> CommandLine::Listed() const
{
    return ListedOptions(app_, kHiddenGroup, order_);
}

void CommandLine::Complete()
{
    AddHelpAndVersion();
    for (auto& [name, check] : named_checks_) {
        // An option that was never declared cannot be given either.
        if (CLI::Option* option = app_.get_option_no_throw(name); option != nullptr) {
            Check(option, std::move(check));
        }
    }
    // Emptied so that a second Complete, as when Help is followed by Parse, does not attach
    // moved-from checks.
    named_checks_.clear();
}

std::string CommandLine::Help(std::size_t width)
{
    Complete();
    return HelpFormatter(width, kHiddenGroup, order_)
        .make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal);
}

std::string CommandLine::FailureMessage(const CLI::Error& error) const
{
    constexpr const char* kSeeHelp = " (see textdemo --help)\n";
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app_.remaining().empty()) {
        const std::string extra = app_.remaining().front();
        if (extra.starts_with("-")) {
            // Without its value, "--colour=red" is compared and reported as "--colour".
            const std::string name = extra.substr(0, extra.find('='));
            const std::string nearest = NearestOption(name);
            return "textdemo: " + name + ": no such option" +
                   (nearest.empty() ? "" : "; did you mean " + nearest + "?") + kSeeHelp;
        }
        return "textdemo: '" + extra + "': the program takes no arguments" + kSeeHelp;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !arguments_.empty()) {
        // Every option takes the word after it, whatever it is: one lacks its
        // value only when it is the last word of the line.
        const std::string& last = arguments_.back();
        // An unknown last word gives a null option, for which Entry finds nothing, and the general
        // messages below apply.
        const CLI::Option* option = app_.get_option_no_throw(last.substr(0, last.find('=')));
        if (const OptionEntry* entry = Entry(option); entry != nullptr && !entry->takes.empty()) {
            return "textdemo: " + option->get_name() + ": needs " + entry->takes + "\n";
        }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // The parser's text already names the option and says what is wrong, so the pointer to
        // --help is left out.
        return std::string("textdemo: ") + error.what() + "\n";
    }
    return std::string("textdemo: ") + error.what() + kSeeHelp;
}

std::string CommandLine::NearestOption(const std::string& unknown) const
{
    // Only a long name, and only one that is near: a slip of a key or two in
    // a word long enough to tell ("--colour" for --colors), or the start of
    // one ("--list" for --list-scenes). A guess at a short word is noise.
    if (!unknown.starts_with("--")) {
        return {};
    }
    const std::string word = unknown.substr(2);
    std::string nearest;
    // One more than the edits allowed, as the comparison below is strict: a word of four letters
    // or more may be two edits away, one of two or three letters one edit. Between equally near
    // names the first listed wins.
    std::size_t least = std::min<std::size_t>(2, word.size() / 2) + 1;
    std::string begun; // the shortest name that starts with the word
    for (const CLI::Option* option : Listed()) {
        for (const std::string& name : option->get_lnames()) {
            if (const std::size_t distance = EditDistance(word, name); distance < least) {
                nearest = name;
                least = distance;
            }
            if (word.size() >= 3 && name.starts_with(word) &&
                (begun.empty() || name.size() < begun.size())) {
                begun = name;
            }
        }
    }
    // A name within the allowed edits goes before one that merely starts with the word.
    if (nearest.empty()) {
        nearest = begun;
    }
    return nearest.empty() ? nearest : "--" + nearest;
}

void CommandLine::AddHelpAndVersion()
{
    // Added again, they come last in --help. They are answered as soon as
    // they are read, whatever else the line holds; a value given to either
    // is refused as any flag's is.
    CLI::Option* help = app_.set_help_flag("-h,--help", "Print this help and exit");
    Check(help, NoValue);
    // CLI::CallForHelp is a kind of CLI::Success, so Parse treats it as an answer and not as an
    // error. answer_ is then empty, and the parser's exit prints the help.
    help->group(kHelpGroup)->each([](const std::string&) { throw CLI::CallForHelp(); });
    help->trigger_on_parse();
    CLI::Option* version =
        app_.set_version_flag("--version", "textdemo " + version_, "Print the version and exit");
    Check(version, NoValue);
    version->group(kHelpGroup)->trigger_on_parse();
}

int CommandLine::Parse(int argc, const char* const* argv)
{
    Complete();
    app_.formatter(std::make_shared<HelpFormatter>(OutputWidth(), kHiddenGroup, order_));
    app_.failure_message(
        [this](const CLI::App*, const CLI::Error& error) { return FailureMessage(error); });

    // Leaves out the program's name; with argc 0 the range is empty instead of running past the
    // end.
    arguments_.assign(argv + std::min(argc, 1), argv + argc);
    // CLI::Success derives from CLI::ParseError, so it has to be caught first, or --help would end
    // as a usage error.
    try {
        app_.parse(argc, argv);
    } catch (const CLI::Success& success) {
        // Cleared so that a failed write is not blamed on an error left over from earlier work.
        errno = 0;
        std::fputs(answer_.c_str(), stdout);
        // The parser's exit prints the help or version before the check runs, so the flush covers
        // that text as well as answer_.
        return PrintedToStandardOutput(app_.exit(success));
    } catch (const CLI::ParseError& error) {
        // Prints the text from FailureMessage; the parser's own exit code is dropped in favour of
        // one status for every bad line.
        app_.exit(error);
        return kUsageError;
    }
    return kGoOn;
}

} // namespace textdemo
