/*
 * Turns the bytes of a PSF font, plain or gzipped, into a table of 256 glyphs indexed by code page
 * 437 code. ParseFont unpacks gzip data first, then reduces either version's header to one Layout,
 * which CheckLayout must accept before any glyph or table byte is read. If the font has a Unicode
 * table, the reader for its version fills a GlyphMap, and the closing loop looks each code up
 * there and copies that glyph's rows. The first failure sets the error text and ends the parse
 * with no font.
 */
#include "platform/raster/font.h"

#include <map>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/code_page.h"

namespace textdemo {

namespace {

// A console font is a few kilobytes; even one of 65536 glyphs of 32 rows with
// a full Unicode table stays below this. More is not a font.
inline constexpr std::size_t kMaxFontBytes = 8u << 20;

inline constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
inline constexpr uint8_t kPsf1Has512 = 0x01;
inline constexpr uint8_t kPsf1HasTable = 0x02;
inline constexpr uint8_t kPsf1HasSequences = 0x04;
inline constexpr uint32_t kPsf2Magic = 0x864AB572;
inline constexpr uint32_t kPsf2HasTable = 0x01;
inline constexpr std::size_t kPsf2HeaderBytes = 32;

// Neither PSF magic starts with 0x1F, so these two bytes are enough to tell a packed font from a
// plain one.
bool IsGzip(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Inflates a gzip stream, refusing more than kMaxFontBytes. False with
// `error` set when the data is corrupt, cut short or too large.
bool Gunzip(std::span<const uint8_t> in, std::vector<uint8_t>& out, std::string& error)
{
    z_stream stream{};
    // 15 is zlib's largest window; adding 16 makes it accept a gzip wrapper only, not a zlib one.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        error = "cannot start gzip decompression";
        return false;
    }
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    out.clear();
    uint8_t chunk[16384];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR with input left means no progress: the stream ended early.
            error = status == Z_BUF_ERROR ? "gzip data cut short" : "corrupt gzip data";
            inflateEnd(&stream);
            return false;
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        // Tested after each chunk, so a small input that expands enormously is stopped at most
        // 16384 bytes past the limit.
        if (out.size() > kMaxFontBytes) {
            error = "larger than 8 MB uncompressed: not a console font";
            inflateEnd(&stream);
            return false;
        }
        // With the input used up and room left in the chunk, inflate has nothing more to give, yet
        // the end marker has not come. A full chunk proves nothing, since output may still be
        // pending, so that case goes round again.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            error = "gzip data cut short";
            inflateEnd(&stream);
            return false;
        }
    }
    inflateEnd(&stream);
    return true;
}

// Little-endian: 72 B5 4A 86 gives 0x864AB572. The caller must make sure that four bytes exist at
// `at`. Each byte is widened before its shift so that a high top byte does not land in an int's
// sign bit.
uint32_t Le32(std::span<const uint8_t> bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// Where each code point's first glyph is, from a font's Unicode table.
using GlyphMap = std::map<char32_t, uint32_t>;

// PSF1's table: for each glyph, 16-bit code points up to 0xFFFF; 0xFFFE
// starts combining sequences, which name no single code point.
bool ReadPsf1Table(std::span<const uint8_t> table, uint32_t glyphs, GlyphMap& map)
{
    std::size_t at = 0;
    for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            // Each glyph needs its own 0xFFFF terminator, so a table that ends before the last
            // glyph's is rejected, an empty one included.
            if (at + 2 > table.size()) {
                return false;
            }
            uint16_t value = static_cast<uint16_t>(table[at] | table[at + 1] << 8);
            at += 2;
            if (value == 0xFFFF) {
                break;
            }
            if (value == 0xFFFE) {
                // Stays set until the glyph's 0xFFFF, so everything after the first sequence
                // marker is read but not mapped.
                in_sequence = true;
            } else if (!in_sequence) {
                // emplace leaves an existing entry alone, so when two glyphs list the same code
                // point the lower-numbered one keeps it.
                map.emplace(value, glyph);
            }
        }
    }
    return true;
}

// One UTF-8 code point at `at`, or -1 when the bytes are not UTF-8.
int32_t DecodeUtf8(std::span<const uint8_t> bytes, std::size_t& at)
{
    // The caller must have checked that `at` is inside the table. On success `at` ends up just
    // past the code point.
    uint8_t lead = bytes[at++];
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra < 0) {
        return -1;
    }
    // The mask drops the lead byte's length bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 96 88 starts as 2, becomes 0x96, then 0x2588.
    int32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // 0xFE and 0xFF also fail this test, so a cut-off character cannot swallow the marker that
        // follows it.
        if (at >= bytes.size() || (bytes[at] & 0xC0) != 0x80) {
            return -1;
        }
        value = value << 6 | (bytes[at++] & 0x3F);
    }
    return value;
}

// PSF2's table: for each glyph, UTF-8 code points up to 0xFF; 0xFE starts
// sequences.
bool ReadPsf2Table(std::span<const uint8_t> table, uint32_t glyphs, GlyphMap& map)
{
    std::size_t at = 0;
    for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            if (at >= table.size()) {
                return false;
            }
            // Both markers are tested before decoding because neither can occur in UTF-8;
            // DecodeUtf8 would reject them as bad lead bytes.
            if (table[at] == 0xFF) {
                ++at;
                break;
            }
            if (table[at] == 0xFE) {
                ++at;
                in_sequence = true;
                continue;
            }
            int32_t code_point = DecodeUtf8(table, at);
            if (code_point < 0) {
                return false;
            }
            if (!in_sequence) {
                map.emplace(static_cast<char32_t>(code_point), glyph);
            }
        }
    }
    return true;
}

// What the two header versions have in common, so that the checks and the glyph copy need not know
// which one was read. `first_glyph` is a byte offset from the start of the unpacked font.
struct Layout {
    uint32_t glyphs = 0;
    uint32_t height = 0;
    uint32_t bytes_per_glyph = 0;
    std::size_t first_glyph = 0;
    bool has_table = false;
};

bool CheckLayout(const Layout& layout, std::size_t size, std::string& error)
{
    if (layout.glyphs == 0) {
        error = "the font has no glyphs";
        return false;
    }
    if (layout.height < kMinFontHeight || layout.height > kMaxFontHeight) {
        error = "glyph height " + std::to_string(layout.height) + " is not 8 to 32 rows";
        return false;
    }
    if (layout.glyphs < kFontGlyphs) {
        error = "only " + std::to_string(layout.glyphs) + " glyphs: a font needs 256";
        return false;
    }
    // Worked out in 64 bits, because a PSF2 header supplies both factors as full 32-bit values and
    // a wrapped product could pass the test. A PSF1 font of 256 glyphs of 16 rows ends at 4 + 256
    // * 16 = 4100.
    uint64_t end = uint64_t{layout.first_glyph} + uint64_t{layout.glyphs} * layout.bytes_per_glyph;
    if (end > size) {
        error = "truncated: the glyph table runs past the end of the file";
        return false;
    }
    return true;
}

} // namespace

std::optional<Font> ParseFont(std::span<const uint8_t> bytes, std::string& error)
{
    // Declared out here because `bytes` is pointed at it below and is read until the function
    // returns.
    std::vector<uint8_t> inflated;
    if (IsGzip(bytes)) {
        if (!Gunzip(bytes, inflated, error)) {
            return std::nullopt;
        }
        bytes = inflated;
    }
    if (bytes.size() > kMaxFontBytes) {
        error = "larger than 8 MB: not a console font";
        return std::nullopt;
    }

    Layout layout;
    if (bytes.size() >= 4 && bytes[0] == kPsf1Magic[0] && bytes[1] == kPsf1Magic[1]) {
        uint8_t mode = bytes[2];
        layout.glyphs = (mode & kPsf1Has512) != 0 ? 512 : 256;
        layout.height = bytes[3];
        layout.bytes_per_glyph = layout.height;
        layout.first_glyph = 4;
        // Either flag means that a table follows the glyphs; ReadPsf1Table copes with sequences
        // whether or not they are present.
        layout.has_table = (mode & (kPsf1HasTable | kPsf1HasSequences)) != 0;
    } else if (bytes.size() >= kPsf2HeaderBytes && Le32(bytes, 0) == kPsf2Magic) {
        uint32_t header_size = Le32(bytes, 8);
        uint32_t width = Le32(bytes, 28);
        // The glyphs start where the header says it ends, so a header longer than 32 bytes is
        // skipped whole, but it may not end beyond the data.
        if (header_size < kPsf2HeaderBytes || header_size > bytes.size()) {
            error = "the PSF2 header size is wrong";
            return std::nullopt;
        }
        if (width != kFontWidth) {
            error = "glyphs " + std::to_string(width) + " pixels wide: only 8 are supported";
            return std::nullopt;
        }
        layout.has_table = (Le32(bytes, 12) & kPsf2HasTable) != 0;
        layout.glyphs = Le32(bytes, 16);
        layout.bytes_per_glyph = Le32(bytes, 20);
        layout.height = Le32(bytes, 24);
        layout.first_glyph = header_size;
        // At 8 pixels wide a row is one byte, so a glyph needs at least `height` bytes; any extra
        // are stepped over. Heights above 32 are let through here so that CheckLayout reports the
        // height instead.
        if (layout.height <= kMaxFontHeight && layout.bytes_per_glyph < layout.height) {
            error = "the PSF2 glyph size is smaller than its height";
            return std::nullopt;
        }
    } else {
        error = "not a PSF font (bad magic)";
        return std::nullopt;
    }
    if (!CheckLayout(layout, bytes.size(), error)) {
        return std::nullopt;
    }

    GlyphMap map;
    if (layout.has_table) {
        // The table is all that follows the last glyph. CheckLayout has shown that this offset is
        // within the data, which subspan requires.
        std::span<const uint8_t> table =
            bytes.subspan(layout.first_glyph + std::size_t{layout.glyphs} * layout.bytes_per_glyph);
        // The first byte settles the version, as only the two magics get this far: 0x36 for PSF1,
        // 0x72 for PSF2.
        bool psf1 = bytes[0] == kPsf1Magic[0];
        bool ok = psf1 ? ReadPsf1Table(table, layout.glyphs, map)
                       : ReadPsf2Table(table, layout.glyphs, map);
        if (!ok) {
            error = "the Unicode table is cut short or malformed";
            return std::nullopt;
        }
    }

    Font font;
    font.height = static_cast<int>(layout.height);
    for (int code = 0; code < kFontGlyphs; ++code) {
        // A code whose glyph the table does not list keeps its own place, as in
        // a font without a table.
        uint32_t glyph = static_cast<uint32_t>(code);
        if (auto found = map.find(Cp437CodePoint(static_cast<uint8_t>(code))); found != map.end()) {
            // This may be 256 or more: a 512-glyph font can supply a code from its upper half.
            glyph = found->second;
        }
        const uint8_t* rows =
            bytes.data() + layout.first_glyph + std::size_t{glyph} * layout.bytes_per_glyph;
        for (int row = 0; row < font.height; ++row) {
            // Stays in bounds because `glyph` is below the checked glyph count and `height` is at
            // most both 32 and the bytes per glyph. Rows from `height` on keep their zeros.
            font.glyphs[static_cast<std::size_t>(code)][static_cast<std::size_t>(row)] = rows[row];
        }
    }
    return font;
}

} // namespace textdemo
