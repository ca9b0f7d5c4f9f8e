/*
 * Finds out how many colours the user's terminal can show, and maps an RGB colour to the nearest
 * entry of the 256-colour palette. DetectColourDepth takes the environment's hints and the result
 * of ReadTerminfoColours, which parses the first non-empty description it meets in a fixed order
 * of directories, and ChooseColourDepth weighs them. The parser walks the file section by section,
 * each position following from the sizes before it, and returns what it has so far when a section
 * does not fit. Nothing is kept between calls.
 */
#include "platform/terminal/colours.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace textdemo {

namespace {

// The steps are uneven (95, then 40 at a time), so a level has to be looked up and cannot be
// computed by multiplying.
inline constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The square root is left out because the search only compares distances, and squaring keeps their
// order.
int32_t DistanceSquared(Rgb a, Rgb b)
{
    int32_t dr = a.r - b.r;
    int32_t dg = a.g - b.g;
    int32_t db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The index must be 16 or more, as a lower one would index the cube levels with a negative number.
// Index 196 is cube 180, whose digits in base 6 are 5, 0, 0: pure red at 255. The grey ramp runs
// from 8 at index 232 to 238 at index 255.
Rgb Palette256(uint8_t index)
{
    if (index >= 232) {
        auto level = static_cast<uint8_t>(8 + 10 * (index - 232));
        return {level, level, level};
    }
    int cube = index - 16;
    return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

// The caller checks that both bytes exist. Going through uint8_t keeps a byte of 0x80 or more from
// being sign-extended where char is signed, which would fill the high bits with ones.
uint16_t Le16(std::string_view bytes, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

int32_t Le32(std::string_view bytes, std::size_t at)
{
    // The halves are joined as unsigned so that a set top bit is not shifted into a signed value;
    // the bytes FF FF FF FF come out as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(Le16(bytes, at)) |
                                static_cast<uint32_t>(Le16(bytes, at + 2)) << 16);
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compiled descriptions are at most 32 KiB; reading no more also keeps a
// name that leads to a device (a link to /dev/zero) from being read forever.
inline constexpr std::size_t kLongestTerminfo = 32768;

std::string ReadTerminfoFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string bytes(kLongestTerminfo, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer makes the read fail at its end, but gcount still tells how
    // much arrived. A file that gives nothing ends up as the same empty string as one that cannot
    // be opened.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

uint8_t NearestPalette256(Rgb colour)
{
    uint8_t best = 16;
    int32_t best_distance = INT32_MAX;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop. On
    // a tie the lower index stays. For 170, 170, 170 the grey 168 at index 248 is 12 away and the
    // cube's 175 is 75 away, so 248 is returned.
    for (int index = 16; index < 256; ++index) {
        int32_t distance = DistanceSquared(colour, Palette256(static_cast<uint8_t>(index)));
        if (distance < best_distance) {
            best = static_cast<uint8_t>(index);
            best_distance = distance;
        }
    }
    return best;
}

TerminfoColours ParseTerminfoColours(std::string_view file)
{
    TerminfoColours result;
    if (file.size() < 12) {
        return result;
    }
    uint16_t magic = Le16(file, 0);
    std::size_t number_size = 0;
    // The leading zeros make these octal: 0432 is 282, stored as the bytes 1A 01, and 01036 is
    // 542, stored as 1E 02. The choice sets the width of the numbers in the standard and extended
    // parts alike.
    if (magic == 0432) {
        number_size = 2;
    } else if (magic == 01036) {
        number_size = 4;
    } else {
        return result;
    }
    // Each size is at most 65535, so the sums of positions below stay far from overflowing.
    std::size_t names_size = Le16(file, 2);
    std::size_t booleans = Le16(file, 4);
    std::size_t numbers = Le16(file, 6);
    std::size_t strings = Le16(file, 8);
    std::size_t table_size = Le16(file, 10);
    auto read_number = [&](std::size_t at) -> int32_t {
        if (number_size == 2) {
            // The signed cast turns 0xFFFF into -1, so an absent number reads the same in both
            // widths.
            return static_cast<int16_t>(Le16(file, at));
        }
        return Le32(file, at);
    };
    std::size_t at = 12 + names_size + booleans;
    // Numbers start at an even offset: 20 bytes of names and 37 booleans end at 69, so the numbers
    // begin at 70.
    at += at % 2;
    std::size_t numbers_at = at;
    at += numbers * number_size;
    at += strings * 2 + table_size;
    // The string table is the last standard section, so this one check covers the read of the
    // colour number too.
    if (at > file.size()) {
        return result;
    }
    // "colors" is number 13 of the standard set.
    constexpr std::size_t kColorsNumber = 13;
    if (numbers > kColorsNumber) {
        result.colours = read_number(numbers_at + kColorsNumber * number_size);
    }

    // The extended part: a header of five counts, then the booleans, numbers,
    // string offsets, name offsets and the string table holding the values
    // and then the names.
    at += at % 2;
    // A file without an extended part ends here, with the colour number already stored.
    if (at + 10 > file.size()) {
        return result;
    }
    std::size_t ext_booleans = Le16(file, at);
    std::size_t ext_numbers = Le16(file, at + 2);
    std::size_t ext_strings = Le16(file, at + 4);
    // The count at offset 6 is passed over, as the number of names is the sum of the three counts
    // above.
    std::size_t ext_table_size = Le16(file, at + 8);
    at += 10;
    std::size_t ext_booleans_at = at;
    at += ext_booleans;
    at += at % 2;
    std::size_t ext_numbers_at = at;
    at += ext_numbers * number_size;
    std::size_t string_offsets_at = at;
    at += ext_strings * 2;
    std::size_t name_offsets_at = at;
    std::size_t names = ext_booleans + ext_numbers + ext_strings;
    at += names * 2;
    std::size_t table_at = at;
    if (table_at + ext_table_size > file.size()) {
        return result;
    }
    std::string_view table = file.substr(table_at, ext_table_size);
    // The names follow the last string value in the table.
    std::size_t names_base = 0;
    // Negative offsets mark strings without a value. With "ab" at 0 and "c" at 3, the terminators
    // are at 2 and 4, so the names begin at 5; with no values they begin at 0.
    for (std::size_t i = 0; i < ext_strings; ++i) {
        auto offset = static_cast<int16_t>(Le16(file, string_offsets_at + i * 2));
        if (offset >= 0 && static_cast<std::size_t>(offset) < table.size()) {
            std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
            if (end != std::string_view::npos) {
                names_base = std::max(names_base, end + 1);
            }
        }
    }
    // Names are numbered booleans first, then numbers, then strings, with offsets counted from
    // names_base. A bad offset gives an empty name, which matches nothing below.
    auto name_of = [&](std::size_t i) -> std::string_view {
        auto offset = static_cast<int16_t>(Le16(file, name_offsets_at + i * 2));
        if (offset < 0) {
            return {};
        }
        std::size_t begin = names_base + static_cast<std::size_t>(offset);
        if (begin >= table.size()) {
            return {};
        }
        std::size_t end = table.find('\0', begin);
        return table.substr(begin, end == std::string_view::npos ? end : end - begin);
    };
    for (std::size_t i = 0; i < ext_booleans; ++i) {
        std::string_view name = name_of(i);
        if ((name == "RGB" || name == "Tc") && file[ext_booleans_at + i] == 1) {
            result.direct = true;
        }
    }
    for (std::size_t i = 0; i < ext_numbers; ++i) {
        // Some descriptions give RGB as a number of bits per colour.
        if (name_of(ext_booleans + i) == "RGB" &&
            read_number(ext_numbers_at + i * number_size) > 0) {
            result.direct = true;
        }
    }
    return result;
}

TerminfoColours ReadTerminfoColours(std::string_view term)
{
    // The name becomes the last part of a path, so a slash in it would lead elsewhere; name[0]
    // below needs at least one character.
    if (term.empty() || term.find('/') != std::string_view::npos) {
        return {};
    }
    std::vector<std::string> directories;
    if (const char* dir = std::getenv("TERMINFO"); dir != nullptr && *dir != '\0') {
        directories.emplace_back(dir);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        directories.push_back(std::string(home) + "/.terminfo");
    }
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
        std::string_view list = dirs;
        // Empty entries are skipped, so "a::b" adds a and b. Without a colon left, the whole rest
        // is taken and the list becomes empty.
        while (!list.empty()) {
            std::size_t colon = list.find(':');
            std::string_view one = list.substr(0, colon);
            if (!one.empty()) {
                directories.emplace_back(one);
            }
            list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        }
    }
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        directories.emplace_back(dir);
    }
    const std::string name(term);
    for (const std::string& dir : directories) {
        // A description lies in a directory named after the first character or its hexadecimal
        // code: "xterm" is looked for under x and then under 78. The cast keeps a byte above 0x7F
        // to two digits.
        for (const std::string& sub : {std::string(1, name[0]), [&] {
                                           char hex[3];
                                           std::snprintf(hex, sizeof hex, "%02x",
                                                         static_cast<unsigned char>(name[0]));
                                           return std::string(hex);
                                       }()}) {
            std::string file = ReadTerminfoFile(dir + "/" + sub + "/" + name);
            if (!file.empty()) {
                // The first file with content decides, even if the parser makes nothing of it;
                // later directories are not tried.
                return ParseTerminfoColours(file);
            }
        }
    }
    return {};
}

ColourDepth ChooseColourDepth(std::string_view colorterm, std::string_view term,
                              const TerminfoColours& terminfo)
{
    // Signs of direct colour come first, so they win over a colour count. The name is a fallback
    // for a missing description: "xterm-256color" gets the palette even when the count is -1.
    if (colorterm == "truecolor" || colorterm == "24bit" || terminfo.direct ||
        EndsWith(term, "-direct")) {
        return ColourDepth::TrueColour;
    }
    if (terminfo.colours >= 256 || term.find("256col") != std::string_view::npos) {
        return ColourDepth::Palette256;
    }
    return ColourDepth::Ansi16;
}

ColourDepth DetectColourDepth(ColourDepth requested)
{
    if (requested != ColourDepth::Auto) {
        return requested;
    }
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    // A string_view cannot be made from a null pointer, so an unset variable becomes an empty
    // text.
    std::string_view term_name = term != nullptr ? term : "";
    return ChooseColourDepth(colorterm != nullptr ? colorterm : "", term_name,
                             ReadTerminfoColours(term_name));
}

} // namespace textdemo
