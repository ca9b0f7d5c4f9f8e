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

// Options of the group `hidden` are left out of the help, and of the width
// of its name column.
class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter(std::size_t width, std::string hidden) : width_(width), hidden_(std::move(hidden))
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
    // Set by make_help for the options it lays out.
    mutable std::size_t column_ = 0;
};

} // namespace textdemo
