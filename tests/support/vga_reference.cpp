/*
 * Draws the picture of text video memory one pixel at a time, reads PNG files back, and checks
 * colours and scaling. Drawn pictures and decoded PNGs share one pixel layout, red in bits 16-23,
 * green in 8-15 and blue in 0-7, so they can be compared word for word. The scaling check allows
 * blended edges but no channel value beyond those of the source pixels underneath. Failure to read
 * a PNG shows only as a picture of width 0.
 */
#include "support/vga_reference.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <png.h>

#include "platform/vga.h"
#include "support/files.h"

namespace textdemo::testing {

namespace {

uint32_t Colour(int index)
{
    const Rgb& c = kVgaPalette[static_cast<std::size_t>(index)];
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

} // namespace

Picture ReferencePicture(const uint8_t* video, const Font& font, bool blink_visible, bool ice)
{
    Picture picture;
    picture.width = 720;
    picture.height = 25 * font.height;
    picture.pixels.assign(static_cast<std::size_t>(picture.width * picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Cells are 9 pixels wide, 80 to a row, two bytes each. With a 16-row font, pixel
            // (100, 40) is in cell 2 * 80 + 11 = 171, bytes 342 and 343, at glyph column 1, row 8.
            const int cell = (y / font.height) * 80 + x / 9;
            const uint8_t character = video[cell * 2];
            const uint8_t attribute = video[cell * 2 + 1];
            int foreground = attribute & 0x0F;
            int background = (attribute >> 4) & 0x07;
            const bool bit7 = (attribute & 0x80) != 0;
            // Bit 7 of the attribute means a bright background with ice, blinking without. So 0x9E
            // is colour 14 on 9 with ice, and 14 on 1 without, where the character vanishes into
            // its background in the hidden half.
            if (ice && bit7) {
                background += 8;
            }
            const bool hidden = !ice && bit7 && !blink_visible;
            int column = x % 9;
            // The ninth column: the eighth again for the line-drawing codes.
            bool lit = false;
            const uint8_t bits = font.glyphs[character][static_cast<std::size_t>(y % font.height)];
            if (column < 8) {
                // The glyph's leftmost pixel is its highest bit.
                lit = ((bits >> (7 - column)) & 1) != 0;
            } else if (character >= 0xC0 && character <= 0xDF) {
                lit = (bits & 1) != 0;
            }
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] =
                Colour(lit && !hidden ? foreground : background);
        }
    }
    return picture;
}

Picture ReadPng(const std::string& path)
{
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return picture;
    }
    // The format must be set before the buffer is sized: PNG_IMAGE_SIZE depends on it, and libpng
    // converts to it while reading.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] =
            uint32_t{bytes[i * 3]} << 16 | uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
    }
    return picture;
}

Font DefaultFont()
{
    const std::vector<uint8_t> bytes = ReadBytes(kDefaultFontPath);
    std::string error;
    std::optional<Font> font = ParseFont(bytes, error);
    // If the font does not parse, the caller gets a default-constructed Font and the error text is
    // dropped.
    return font.value_or(Font{});
}

bool IsSharpScaleOf(const Picture& scaled, const Picture& source, std::string& where)
{
    for (int y = 0; y < scaled.height; ++y) {
        // The source rows and columns that the scaled pixel's area covers.
        const int64_t top = int64_t{y} * source.height;
        const int first_row = static_cast<int>(top / scaled.height);
        // Rounded up and exclusive, so partly covered rows count. Scaling 400 rows to 600, row 1
        // covers source rows 0.67 to 1.33: first_row is 0, last_row is 1399 / 600 = 2.
        const int last_row = static_cast<int>(std::min<int64_t>(
            (top + source.height + scaled.height - 1) / scaled.height, source.height));
        for (int x = 0; x < scaled.width; ++x) {
            const int64_t left = int64_t{x} * source.width;
            const int first_column = static_cast<int>(left / scaled.width);
            const int last_column = static_cast<int>(std::min<int64_t>(
                (left + source.width + scaled.width - 1) / scaled.width, source.width));
            const uint32_t pixel = scaled.At(x, y);
            for (int shift : {0, 8, 16}) {
                int low = 255;
                int high = 0;
                for (int sy = first_row; sy < last_row; ++sy) {
                    for (int sx = first_column; sx < last_column; ++sx) {
                        low = std::min(low, Channel(source.At(sx, sy), shift));
                        high = std::max(high, Channel(source.At(sx, sy), shift));
                    }
                }
                const int value = Channel(pixel, shift);
                // Stops at the first bad pixel; `where` is left untouched when all pass.
                if (value < low || value > high) {
                    char text[128];
                    std::snprintf(text, sizeof text,
                                  "pixel %d,%d is %06X, outside what source rows %d-%d, columns "
                                  "%d-%d hold",
                                  x, y, pixel, first_row, last_row - 1, first_column,
                                  last_column - 1);
                    where = text;
                    return false;
                }
            }
        }
    }
    return true;
}

bool IsVgaColour(uint32_t pixel)
{
    return std::any_of(kVgaPalette.begin(), kVgaPalette.end(), [pixel](const Rgb& c) {
        // The top byte is masked off, so whatever it holds does not affect the match.
        return (uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b) == (pixel & 0xFFFFFF);
    });
}

} // namespace textdemo::testing
