// The code page's glyphs against the C library's own IBM437 conversion, so
// that a wrong entry in the table is found by something that did not come
// from the table.

#include "platform/terminal/cp437.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace textdemo {
namespace {

// Converts bytes from one character set to another; unset if the C library
// cannot (no such conversion, or a byte it does not map).
class Converter {
  public:
    Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter()
    {
        if (Usable()) {
            iconv_close(descriptor_);
        }
    }

    bool Usable() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(const std::string& in)
    {
        std::string input = in;
        char out[16];
        char* in_at = input.data();
        std::size_t in_left = input.size();
        char* out_at = out;
        std::size_t out_left = sizeof out;
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(descriptor_, &in_at, &in_left, &out_at, &out_left) ==
                static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(out_at - out));
    }

  private:
    iconv_t descriptor_;
};

char32_t FromUtf32Le(const std::string& bytes)
{
    char32_t code_point = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        code_point = code_point << 8 | static_cast<uint8_t>(bytes[i]);
    }
    return code_point;
}

std::string ToUtf32Le(char32_t code_point)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((code_point >> (8 * i)) & 0xFF));
    }
    return bytes;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The printable codes, as the C library reads IBM437: the code point of each
// glyph, its UTF-8 as the terminal is sent it, and the code a typed glyph
// gives back at the prompt.
TEST(Cp437, PrintableCodesAreTheSystemsIbm437)
{
    Converter to_utf8("UTF-8", "IBM437");
    Converter to_utf32("UTF-32LE", "IBM437");
    ASSERT_TRUE(to_utf8.Usable() && to_utf32.Usable()) << "no IBM437 in this C library";
    for (unsigned code = 0x20; code <= 0xFE; ++code) {
        if (code == 0x7F) {
            continue;
        }
        SCOPED_TRACE(Hex(code));
        const std::string byte(1, static_cast<char>(code));
        const std::optional<std::string> utf8 = to_utf8.Convert(byte);
        const std::optional<std::string> utf32 = to_utf32.Convert(byte);
        ASSERT_TRUE(utf8 && utf32);
        const auto code_byte = static_cast<uint8_t>(code);
        EXPECT_EQ(Hex(Cp437CodePoint(code_byte)), Hex(FromUtf32Le(*utf32)));
        EXPECT_EQ(Cp437Glyph(code_byte), *utf8);
        EXPECT_EQ(Cp437FromCodePoint(FromUtf32Le(*utf32)), code_byte);
    }
}

// The C library reads 0x01..0x1F and 0x7F as control characters; the screen
// shows the code page's graphic glyphs there, so those are listed here. The
// C library still encodes each as UTF-8.
TEST(Cp437, ControlCodesShowTheirGraphicGlyphs)
{
    struct Case {
        uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x01, 0x263A},
        {0x02, 0x263B},
        {0x03, 0x2665},
        {0x04, 0x2666},
        {0x05, 0x2663},
        {0x06, 0x2660},
        {0x07, 0x2022},
        {0x08, 0x25D8},
        {0x09, 0x25CB},
        {0x0A, 0x25D9},
        {0x0B, 0x2642},
        {0x0C, 0x2640},
        {0x0D, 0x266A},
        {0x0E, 0x266B},
        {0x0F, 0x263C},
        {0x10, 0x25BA},
        {0x11, 0x25C4},
        {0x12, 0x2195},
        {0x13, 0x203C},
        {0x14, 0x00B6},
        {0x15, 0x00A7},
        {0x16, 0x25AC},
        {0x17, 0x21A8},
        {0x18, 0x2191},
        {0x19, 0x2193},
        {0x1A, 0x2192},
        {0x1B, 0x2190},
        {0x1C, 0x221F},
        {0x1D, 0x2194},
        {0x1E, 0x25B2},
        {0x1F, 0x25BC},
        {0x7F, 0x2302},
    };
    Converter to_utf8("UTF-8", "UTF-32LE");
    ASSERT_TRUE(to_utf8.Usable());
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.code));
        EXPECT_EQ(Hex(Cp437CodePoint(c.code)), Hex(c.glyph));
        const std::optional<std::string> utf8 = to_utf8.Convert(ToUtf32Le(c.glyph));
        ASSERT_TRUE(utf8);
        EXPECT_EQ(Cp437Glyph(c.code), *utf8);
        EXPECT_EQ(Cp437FromCodePoint(c.glyph), c.code);
    }
}

// 0 (a control code to the C library) and 0xFF (a no-break space to it) are
// blank cells: they are sent as a plain space, which every terminal shows as
// a blank, and a typed space is code 32.
TEST(Cp437, BlanksAreSentAsASpace)
{
    Converter to_utf32("UTF-32LE", "IBM437");
    ASSERT_TRUE(to_utf32.Usable());
    const std::optional<std::string> last = to_utf32.Convert("\xFF");
    ASSERT_TRUE(last);
    EXPECT_EQ(Hex(FromUtf32Le(*last)), Hex(0x00A0));
    for (uint8_t code : {uint8_t{0x00}, uint8_t{0xFF}}) {
        SCOPED_TRACE(Hex(code));
        EXPECT_EQ(Cp437Glyph(code), " ");
    }
    EXPECT_EQ(Cp437FromCodePoint(U' '), 0x20);
}

} // namespace
} // namespace textdemo
