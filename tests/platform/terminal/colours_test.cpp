/*
 * Checks how a terminal's colour abilities are worked out, from environment strings and terminfo
 * descriptions to a colour depth, and how VGA colours map to the 256-colour palette. Terminfo
 * builds compiled descriptions in memory; tests parse them directly or write them to a temporary
 * directory that the TERMINFO variable names for the lookup. That variable belongs to the whole
 * process, so each test that changes it puts the old state back before its first check.
 */
#include "platform/terminal/colours.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

TEST(TerminalColours, ChoosesTheDepthFromTheEnvironment)
{
    struct Case {
        const char* name;
        const char* colorterm;
        const char* term;
        TerminfoColours terminfo;
        ColourDepth expected;
    };
    // The rows overlap on purpose to fix which source wins: "truecolor" beats a terminfo entry of
    // 8 colours, while an unknown COLORTERM such as "yes" changes nothing.
    const Case cases[] = {
        {    "COLORTERM truecolor", "truecolor",           "xterm",   {8, false}, ColourDepth::TrueColour},
        {        "COLORTERM 24bit",     "24bit",  "xterm-256color", {256, false}, ColourDepth::TrueColour},
        {     "terminfo RGB or Tc",          "",   "tmux-256color",  {256, true}, ColourDepth::TrueColour},
        {         "a -direct TERM",          "",    "xterm-direct",           {}, ColourDepth::TrueColour},
        {   "terminfo 256 colours",          "",         "mystery", {256, false}, ColourDepth::Palette256},
        {  "256color in TERM only",          "", "screen-256color",           {}, ColourDepth::Palette256},
        {            "plain xterm",          "",           "xterm",   {8, false},     ColourDepth::Ansi16},
        {          "nothing known",          "",                "",           {},     ColourDepth::Ansi16},
        {"another COLORTERM value",       "yes",           "linux",   {8, false},     ColourDepth::Ansi16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseColourDepth(c.colorterm, c.term, c.terminfo), c.expected);
    }
}

// Cube entries are 16 + 36r + 6g + b over the levels 0, 95, 135, 175, 215 and 255. Brown, #aa5500,
// takes level indices 3, 1 and 0, hence 16 + 108 + 6 = 130. Light grey goes to the grey ramp
// instead, where 168 is closer than 175.
TEST(TerminalColours, MapsTheVgaColoursToTheNearestOfThe256)
{
    // Worked out by hand: 0xAA is nearest level 175 of the cube or grey 168,
    // 0x55 nearest 95 or grey 88.
    const uint8_t expected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                  240, 63, 83, 87, 203, 207, 227, 231};
    for (int vga = 0; vga < 16; ++vga) {
        SCOPED_TRACE(vga);
        EXPECT_EQ(NearestPalette256(kVgaPalette[static_cast<std::size_t>(vga)]), expected[vga]);
    }
}

void Put16(std::string& out, int value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Numbers in a compiled description start at even offsets. The string holds the file from its
// first byte, so its size is the offset; without the padding the numbers that follow would be read
// one byte off.
void Align(std::string& out)
{
    if (out.size() % 2 != 0) {
        out.push_back('\0');
    }
}

// A compiled description with the "colors" number and extended booleans.
std::string Terminfo(bool wide_numbers, int32_t colours, const std::vector<std::string>& flags)
{
    std::string out;
    const std::string names = "test|a made-up terminal";
    constexpr int kNumbers = 15;
    // The octal magic number tells the reader how wide the numbers section is: 01036 for 32-bit
    // values, 0432 for 16-bit ones.
    Put16(out, wide_numbers ? 01036 : 0432);
    Put16(out, static_cast<int>(names.size() + 1));
    Put16(out, 3); // booleans
    Put16(out, kNumbers);
    Put16(out, 1); // strings
    Put16(out, 4); // string table bytes
    out += names;
    out.push_back('\0');
    out += std::string("\1\0\1", 3);
    Align(out);
    for (int i = 0; i < kNumbers; ++i) {
        // "colors" is number 13 in terminfo's fixed order; -1 marks the others as absent.
        int32_t value = i == 13 ? colours : -1;
        Put16(out, value & 0xFFFF);
        if (wide_numbers) {
            // The low half goes first: 0x1000000 is written as 0 and then 0x0100. It does not fit
            // in 16 bits, so that count needs the wide form.
            Put16(out, (value >> 16) & 0xFFFF);
        }
    }
    Put16(out, 0);
    out += std::string("\x1b[H", 3);
    out.push_back('\0');
    Align(out);
    // Extended: the flags, one string ("XM"), then the names.
    std::string table = std::string("\x1b[?1000h", 8) + '\0';
    // Offsets count from the start of the names, not of the whole table: "AX" and "Tc" sit at 0
    // and 3, and "XM" follows at 6.
    std::vector<int> name_offsets;
    std::string name_part;
    for (const std::string& flag : flags) {
        name_offsets.push_back(static_cast<int>(name_part.size()));
        name_part += flag + '\0';
    }
    name_offsets.push_back(static_cast<int>(name_part.size()));
    name_part += std::string("XM") + '\0';
    Put16(out, static_cast<int>(flags.size()));
    Put16(out, 0);
    Put16(out, 1);
    // Counts the strings in the table: one value, a name for each flag and the name "XM", so 4 for
    // two flags.
    Put16(out, static_cast<int>(flags.size()) + 2);
    Put16(out, static_cast<int>(table.size() + name_part.size()));
    for (std::size_t i = 0; i < flags.size(); ++i) {
        out.push_back('\1');
    }
    Align(out);
    Put16(out, 0);
    for (int offset : name_offsets) {
        Put16(out, offset);
    }
    out += table + name_part;
    return out;
}

TEST(TerminalColours, ReadsColoursAndDirectColourFromTerminfo)
{
    struct Case {
        const char* name;
        bool wide;
        int32_t colours;
        std::vector<std::string> flags;
        TerminfoColours expected;
    };
    const Case cases[] = {
        {          "8 colours", false,         8,       {"AX"},        {8, false}},
        {        "256 colours", false,       256, {"AX", "XT"},      {256, false}},
        {            "Tc flag", false,       256, {"AX", "Tc"},       {256, true}},
        {"RGB, 32-bit numbers",  true, 0x1000000,      {"RGB"}, {0x1000000, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminfoColours got = ParseTerminfoColours(Terminfo(c.wide, c.colours, c.flags));
        EXPECT_EQ(got.colours, c.expected.colours);
        EXPECT_EQ(got.direct, c.expected.direct);
    }
    EXPECT_EQ(ParseTerminfoColours("not a terminfo file").colours, -1);
    // 40 bytes are the header (12), the names with their terminator (24), three booleans and a
    // padding byte. The cut falls just before the numbers that the header promises.
    EXPECT_EQ(ParseTerminfoColours(Terminfo(false, 256, {}).substr(0, 40)).colours, -1);
}

TEST(TerminalColours, FindsTheDescriptionUnderTerminfo)
{
    std::filesystem::path dir = testing::TempPath("terminfo");
    std::filesystem::create_directories(dir / "t");
    std::ofstream(dir / "t" / "textdemo-test-direct", std::ios::binary)
        << Terminfo(true, 0x1000000, {"RGB"});
    const char* old = std::getenv("TERMINFO");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old != nullptr ? old : "";
    setenv("TERMINFO", dir.c_str(), 1);
    TerminfoColours got = ReadTerminfoColours("textdemo-test-direct");
    TerminfoColours missing = ReadTerminfoColours("textdemo-no-such-terminal");
    if (old != nullptr) {
        setenv("TERMINFO", saved.c_str(), 1);
    } else {
        unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(got.direct);
    EXPECT_EQ(got.colours, 0x1000000);
    EXPECT_EQ(missing.colours, -1);
    // The system's own description, where the system has it.
    for (const char* system :
         {"/lib/terminfo/x/xterm-256color", "/usr/share/terminfo/x/xterm-256color"}) {
        if (std::filesystem::exists(system)) {
            EXPECT_EQ(ReadTerminfoColours("xterm-256color").colours, 256);
            break;
        }
    }
}

// Points TERMINFO at a directory while it lives.
class ScopedTerminfo {
  public:
    explicit ScopedTerminfo(const std::filesystem::path& dir)
    {
        const char* old = std::getenv("TERMINFO");
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        setenv("TERMINFO", dir.c_str(), 1);
    }
    ~ScopedTerminfo()
    {
        if (had_) {
            setenv("TERMINFO", saved_.c_str(), 1);
        } else {
            unsetenv("TERMINFO");
        }
    }
    ScopedTerminfo(const ScopedTerminfo&) = delete;
    ScopedTerminfo& operator=(const ScopedTerminfo&) = delete;

  private:
    // Tells a variable that was unset from one set to an empty string, which saved_ alone cannot.
    bool had_ = false;
    std::string saved_;
};

TEST(TerminalColours, ReadsNoMoreThanADescriptionHolds)
{
    std::filesystem::path dir = testing::TempPath("terminfo-sizes");
    std::filesystem::create_directories(dir / "t");
    // Bytes past the end of a description are never looked at.
    std::ofstream(dir / "t" / "textdemo-padded", std::ios::binary)
        << Terminfo(true, 0x1000000, {"RGB"}) << std::string(100000, 'x');
    // Without a bound this would be read until memory ran out.
    std::filesystem::create_symlink("/dev/zero", dir / "t" / "textdemo-endless");
    // Declared outside the inner scope so that the results outlast it: leaving that scope restores
    // TERMINFO before the directory is removed and the results are checked.
    TerminfoColours padded;
    TerminfoColours endless;
    {
        ScopedTerminfo terminfo(dir);
        padded = ReadTerminfoColours("textdemo-padded");
        endless = ReadTerminfoColours("textdemo-endless");
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(padded.colours, 0x1000000);
    EXPECT_TRUE(padded.direct);
    EXPECT_EQ(endless.colours, -1);
    EXPECT_FALSE(endless.direct);
}

} // namespace
} // namespace textdemo
