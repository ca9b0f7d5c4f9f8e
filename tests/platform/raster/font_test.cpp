/*
 * Feeds ParseFont console font files, most of them built in memory, and checks which glyph each
 * character code ends up with, or the reason given for a refusal. The builders and TestGlyphRow
 * share one numbered pattern per glyph, so ExpectGlyph can tell which glyph of the file landed at
 * a code. Without a Unicode table the glyph's position is its code; with one, the code goes
 * through its code point first. The installed default font has no such pattern, so it is judged
 * only by a few shapes.
 */
#include "platform/raster/font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/raster/test_font.h"
#include "support/files.h"

namespace textdemo {
namespace {

using testing::Gzip;
using testing::Psf1File;
using testing::Psf2File;
using testing::TestGlyphRow;

// Checks that the character `code` is drawn with the file's glyph number `glyph`, row by row. The
// ASSERT leaves only this helper at the first wrong row, so the calling test goes on to its next
// check.
void ExpectGlyph(const Font& font, int code, int glyph)
{
    for (int row = 0; row < font.height; ++row) {
        ASSERT_EQ(font.glyphs[static_cast<std::size_t>(code)][static_cast<std::size_t>(row)],
                  TestGlyphRow(glyph, row))
            << "code " << code << " row " << row;
    }
}

TEST(ParseFont, ReadsGoodFilesInCodePageOrder)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int height;
    };
    // These files carry no Unicode table, so glyph n must serve code n. The files of 512 and 300
    // glyphs hold more than the 256 codes need, and codes 0 to 255 must still get the first 256.
    const Case cases[] = {
        {           "PSF1 8x16",      Psf1File(16),   16},
        { "PSF1 8x8 gzipped", Gzip(Psf1File(8)),    8                     },
        { "PSF1 with 512 glyphs",       Psf1File(14,  512,                                0x01), 14},
        { "PSF2 8x32",      Psf2File(256,  32),                    32},
        { "PSF2 gzipped 8x19", Gzip(Psf2File(300, 19)),                    19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<Font> font = ParseFont(c.bytes, error);
        // Stops the test here when parsing failed, since the lines below dereference the optional.
        ASSERT_TRUE(font) << error;
        EXPECT_EQ(font->height, c.height);
        ExpectGlyph(*font, 0, 0);
        ExpectGlyph(*font, 'A', 'A');
        ExpectGlyph(*font, 255, 255);
    }
}

// A font whose glyphs are in reverse order, with a table that says so: each
// character code must find its glyph through its code point.
TEST(ParseFont, MapsThroughTheUnicodeTable)
{
    std::vector<uint8_t> psf2_table;
    std::vector<uint8_t> psf1_table;
    for (int glyph = 0; glyph < 256; ++glyph) {
        // Glyph 0 stands for code 255 and glyph 255 for code 0, so code c is drawn by glyph 255 -
        // c.
        auto code = static_cast<uint8_t>(255 - glyph);
        char32_t code_point = Cp437CodePoint(code);
        if (code == 0 || code == 255) {
            code_point = 0xE000 + code; // blanks: a private code point nothing asks for
        }
        // UTF-8 for the PSF2 table, up to three bytes for the BMP.
        if (code_point < 0x80) {
            psf2_table.push_back(static_cast<uint8_t>(code_point));
        } else if (code_point < 0x800) {
            psf2_table.push_back(static_cast<uint8_t>(0xC0 | (code_point >> 6)));
            psf2_table.push_back(static_cast<uint8_t>(0x80 | (code_point & 0x3F)));
        } else {
            // The full block, U+2588, becomes E2 96 88: the top four bits, then two groups of six.
            psf2_table.push_back(static_cast<uint8_t>(0xE0 | (code_point >> 12)));
            psf2_table.push_back(static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F)));
            psf2_table.push_back(static_cast<uint8_t>(0x80 | (code_point & 0x3F)));
        }
        // A combining sequence after the code point names no single glyph.
        psf2_table.insert(psf2_table.end(), {0xFE, 'x', 0xCC, 0x81});
        // 0xFF ends this glyph's entry in the PSF2 table. Entries have no glyph number of their
        // own: their order in the table is the glyphs' order.
        psf2_table.push_back(0xFF);
        // PSF1 stores code points as 16-bit words, low byte first, and ends each glyph's entry
        // with 0xFFFF.
        psf1_table.push_back(static_cast<uint8_t>(code_point & 0xFF));
        psf1_table.push_back(static_cast<uint8_t>(code_point >> 8));
        psf1_table.insert(psf1_table.end(), {0xFF, 0xFF});
    }
    // Mode bit 0x02 announces a Unicode table, which follows directly after the glyphs.
    std::vector<uint8_t> psf1 = Psf1File(16, 256, 0x02);
    psf1.insert(psf1.end(), psf1_table.begin(), psf1_table.end());

    for (const auto& bytes : {Psf2File(256, 16, 8, psf2_table), psf1}) {
        std::string error;
        std::optional<Font> font = ParseFont(bytes, error);
        ASSERT_TRUE(font) << error;
        // 'A' is 65, so its glyph is 190; a parser that ignored the table would give glyph 65 and
        // fail here.
        ExpectGlyph(*font, 'A', 255 - 'A');
        ExpectGlyph(*font, 0xDB, 255 - 0xDB); // the full block, a code point above 0x2000
        ExpectGlyph(*font, 0x7F, 255 - 0x7F); // the house, not DEL
        // The blanks look for the space's glyph.
        ExpectGlyph(*font, 0, 255 - ' ');
        ExpectGlyph(*font, 255, 255 - ' ');
    }
}

TEST(ParseFont, RejectsBrokenFilesWithAReason)
{
    std::vector<uint8_t> cut_gzip = Gzip(Psf1File(16));
    cut_gzip.resize(cut_gzip.size() / 2);
    std::vector<uint8_t> corrupt_gzip = Gzip(Psf1File(16));
    // Spares gzip's fixed 10-byte header and its 8-byte trailer, so the file is still recognised
    // as gzip and fails only in the compressed data.
    for (std::size_t i = 10; i < corrupt_gzip.size() - 8; ++i) {
        corrupt_gzip[i] ^= 0x5A;
    }
    std::vector<uint8_t> truncated = Psf1File(16);
    // One byte short is enough: the last glyph then runs past the end of the file.
    truncated.resize(truncated.size() - 1);
    // The table has an entry for the first glyph alone, where 256 glyphs need 256 entries.
    std::vector<uint8_t> bad_table = Psf2File(256, 16, 8, {'A', 0xFF});
    std::vector<uint8_t> huge_header = Psf2File(256, 16);
    // Bytes 8 to 11 of a PSF2 header hold the header's size, low byte first. Setting the lowest
    // and highest makes it more than two billion, far beyond the file's end, yet still positive as
    // a signed 32-bit number.
    huge_header[8] = 0xFF;
    huge_header[11] = 0x7F;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Each reason is a piece of the expected message. Heights 7 and 33 lie just outside the 8 and
    // 32 accepted above, and the space after the number keeps "height 7 " from matching a longer
    // number.
    const Case cases[] = {
        {              "empty",                           {},     "bad magic"},
        {          "bad magic", {'P', 'K', 3, 4, 0, 0, 0, 0},     "bad magic"},
        {        "zero glyphs",                   Psf2File(0,             16),"no glyphs"},
        {     "too few glyphs",                 Psf2File(128,             16),               "only 128 glyphs"},
        {           "height 0",                  Psf1File(0),     "height 0 "            },
        {          "height 33",                 Psf1File(33),    "height 33 "                },
        {           "height 7",                  Psf1File(7),     "height 7 "            },
        {     "16 pixels wide",                 Psf2File(256,              16,                16), "16 pixels wide"},
        {"glyphs past the end",                    truncated,     "truncated"              },
        {"header past the end",                  huge_header,   "header size"},
        {      "a short table",                    bad_table, "Unicode table"},
        {     "gzip cut short",                     cut_gzip,     "cut short"},
        {       "corrupt gzip",                 corrupt_gzip,          "gzip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseFont(c.bytes, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ParseFont, RefusesAGzipBombWithoutInflatingIt)
{
    // 64 MB of zeros deflate to a tiny file, so the size of the input gives nothing away; the
    // refusal must name the 8 MB limit on what comes out.
    std::vector<uint8_t> zeros(64u << 20, 0);
    std::vector<uint8_t> bomb = Gzip(zeros);
    std::string error;
    EXPECT_FALSE(ParseFont(bomb, error));
    EXPECT_NE(error.find("8 MB"), std::string::npos) << error;
}

// The font the program uses by default, as Debian's console-data ships it.
TEST(ParseFont, ReadsTheSystemDefaultFont)
{
    if (!std::filesystem::exists(kDefaultFontPath)) {
        GTEST_SKIP() << kDefaultFontPath << " is not installed";
    }
    const std::vector<uint8_t> bytes = testing::ReadBytes(kDefaultFontPath);
    std::string error;
    std::optional<Font> font = ParseFont(bytes, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->height, 16);
    for (int row = 0; row < 16; ++row) {
        // Each row is one byte, a bit per pixel, so 0xFF lights all eight pixels.
        EXPECT_EQ(font->glyphs[0xDB][static_cast<std::size_t>(row)], 0xFF) << "full block";
        EXPECT_EQ(font->glyphs[' '][static_cast<std::size_t>(row)], 0x00) << "space";
    }
    // Counts the rows of 'A' with any pixel lit. More than 5 of 16 shows a letter is there without
    // fixing its exact drawing.
    int lit = 0;
    for (int row = 0; row < 16; ++row) {
        lit += font->glyphs['A'][static_cast<std::size_t>(row)] != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 5);
}

} // namespace
} // namespace textdemo
