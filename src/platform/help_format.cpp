/*
 * Builds the text of --help from a CLI11 application. make_help first fixes the description
 * column, then puts the usage and description ahead of the groups, and each group takes its
 * entries from make_option. Wrapping goes through WrapWords throughout. make_option reads the
 * column that make_help stored, so entries line up only when make_help has run first.
 */
#include "platform/help_format.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace textdemo {

namespace {

constexpr const char* kIndent = "  ";
constexpr std::size_t kGap = 2;
// A longer name puts its description on the line below, at the column.
constexpr std::size_t kMostColumn = 30;
// Narrower than this beside the names, the descriptions go below them.
constexpr std::size_t kLeastDescriptionWidth = 30;
constexpr std::size_t kNarrowColumn = 8;

// An empty list gives an empty string, and first_indent is dropped with it; make_option therefore
// writes a name without a description itself.
std::string Lines(const std::vector<std::string>& lines, const std::string& indent,
                  const std::string& first_indent)
{
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out += (k == 0 ? first_indent : indent) + lines[k] + "\n";
    }
    return out;
}

// Each line of `text` wrapped on its own.
std::string Paragraphs(const std::string& text, std::size_t width)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        out += Lines(WrapWords(line, width), "", "");
    }
    return out;
}

} // namespace

std::vector<std::string> WrapWords(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string line;
    for (std::string word; words >> word;) {
        // The 1 is the space before the word: at width 10, a line of 4 takes a word of 5 but not
        // one of 6. The check for an empty line keeps an overlong word from pushing a blank line
        // ahead of itself.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<const CLI::Option*> ListedOptions(const CLI::App& app, const std::string& hidden,
                                              const std::vector<std::string>& order)
{
    // Only the first long name is looked up. An option that is not found, or has no long name,
    // ranks as order.size(), behind all that are found.
    auto rank = [&order](const CLI::Option* option) {
        const std::vector<std::string>& names = option->get_lnames();
        const auto found =
            names.empty() ? order.end() : std::find(order.begin(), order.end(), "--" + names[0]);
        return static_cast<std::size_t>(found - order.begin());
    };
    std::vector<const CLI::Option*> options = app.get_options(
        [&hidden](const CLI::Option* candidate) { return candidate->get_group() != hidden; });
    // Options of equal rank must keep their declared order, so the sort has to be stable.
    std::stable_sort(
        options.begin(), options.end(),
        [&rank](const CLI::Option* a, const CLI::Option* b) { return rank(a) < rank(b); });
    return options;
}

std::size_t HelpFormatter::DescriptionColumn(const CLI::App* app) const
{
    std::size_t longest = 0;
    for (const CLI::Option* option : app->get_options(
             [this](const CLI::Option* candidate) { return candidate->get_group() != hidden_; })) {
        // These are the three pieces that make_option joins into its left part; the two must
        // change together or the column no longer fits.
        const std::size_t left = std::string(kIndent).size() +
                                 make_option_name(option, false).size() +
                                 make_option_opts(option).size();
        // A left part of 28 still counts and gives column 30; one of 29 is passed over, so a
        // single long name does not push all descriptions to the right.
        if (left + kGap <= kMostColumn) {
            longest = std::max(longest, left);
        }
    }
    const std::size_t column = longest + kGap;
    // Column 30 needs a width of at least 60; at 59 the descriptions start at column 8 instead.
    return width_ >= column + kLeastDescriptionWidth ? column : kNarrowColumn;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode) const
{
    column_ = DescriptionColumn(app);
    std::string out = make_usage(app, name) + make_description(app);
    const std::vector<const CLI::Option*> listed = ListedOptions(*app, hidden_, order_);
    std::vector<std::string> groups;
    // Groups are collected in the order of their first listed option, so each heading is printed
    // once even if its options are not adjacent in the list.
    for (const CLI::Option* option : listed) {
        if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
            groups.push_back(option->get_group());
        }
    }
    for (const std::string& group : groups) {
        std::vector<const CLI::Option*> options;
        std::copy_if(listed.begin(), listed.end(), std::back_inserter(options),
                     [&group](const CLI::Option* option) { return option->get_group() == group; });
        out += make_group(group, false, options);
    }
    return out;
}

std::string HelpFormatter::make_usage(const CLI::App* /*app*/, std::string name) const
{
    const std::string usage = "Usage: " + name + " [OPTIONS]";
    return Lines(WrapWords(usage, width_), "    ", "");
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    return app->get_description().empty() ? std::string()
                                          : Paragraphs(app->get_description(), width_);
}

std::string HelpFormatter::make_group(std::string group, bool is_positional,
                                      std::vector<const CLI::Option*> options) const
{
    std::string out = "\n" + group + ":\n";
    for (const CLI::Option* option : options) {
        out += make_option(option, is_positional);
    }
    return out;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const
{
    const std::string left =
        kIndent + make_option_name(option, is_positional) + make_option_opts(option);
    // The sizes are unsigned, so a width at or below the column would wrap round to a huge room; 1
    // puts each word on its own line instead.
    const std::size_t room = width_ > column_ ? width_ - column_ : 1;
    const std::vector<std::string> lines = WrapWords(make_option_desc(option), room);
    const std::string indent(column_, ' ');
    // At column 20 a left part of 18 shares its line with the description and one of 19 does not.
    // Past this test the padding below is at least kGap, so its subtraction cannot wrap.
    if (left.size() + kGap > column_ || lines.empty()) {
        return left + "\n" + Lines(lines, indent, indent);
    }
    return Lines(lines, indent, left + std::string(column_ - left.size(), ' '));
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const
{
    // The leading space is left out together with the type name, so such an option does not widen
    // the column.
    if (option->get_type_size() == 0 || option->get_type_name().empty()) {
        return {};
    }
    return " " + option->get_type_name();
}

} // namespace textdemo
