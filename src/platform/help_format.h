#pragma once

// --help laid out as command-line programs of the system write it: the usage
// and the description first, then the options under their groups' headings,
// each description in a column of its own, everything wrapped to a width.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace textdemo {

// The words of `text` in lines of at most `width` columns; a word longer than
// that has a line of its own.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width);

// The options of `app` but those of the group `hidden`: first those whose
// long names `order` holds, in its order, then the others as declared.
std::vector<const CLI::Option*> ListedOptions(const CLI::App& app, const std::string& hidden,
                                              const std::vector<std::string>& order);

// Options of the group `hidden` are left out of the help, and of the width
// of its name column. The options are listed as ListedOptions orders them,
// each group where its first option comes.
class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter(std::size_t width, std::string hidden, std::vector<std::string> order)
        : width_(width), hidden_(std::move(hidden)), order_(std::move(order))
    {
    }

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;

  private:
    // Where the descriptions start, from the longest name of the options.
    std::size_t DescriptionColumn(const CLI::App* app) const;

    std::size_t width_;
    std::string hidden_;
    std::vector<std::string> order_;
    // Set by make_help for the options it lays out.
    mutable std::size_t column_ = 0;
};

} // namespace textdemo
