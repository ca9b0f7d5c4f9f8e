/*
 * Turns text-mode video memory into pixels and scales pictures to an output size. Raster::Update
 * compares incoming cells with its saved copy, has DrawCell redraw the ones that need it into an
 * index picture and a colour picture, and records the span of pixel rows touched. SharpScaler
 * computes its weights on construction, then works in two passes: source rows are scaled across
 * into scaled_rows_, and those are averaged down into the output. Both classes keep state between
 * calls, so a partial redraw relies on what earlier calls left behind.
 */
#include "platform/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "platform/vga.h"

namespace textdemo {

namespace {

constexpr std::array<uint32_t, 16> MakePaletteWords()
{
    std::array<uint32_t, 16> words{};
    for (std::size_t i = 0; i < 16; ++i) {
        words[i] = uint32_t{kVgaPalette[i].r} << 16 | uint32_t{kVgaPalette[i].g} << 8 |
                   uint32_t{kVgaPalette[i].b};
    }
    return words;
}

constexpr std::array<uint32_t, 16> kPaletteWords = MakePaletteWords();

constexpr bool IsLineGraphic(uint8_t character)
{
    // The VGA repeats the eighth dot of these codes in the ninth column, so that horizontal box
    // lines join from cell to cell. Other characters get background there.
    return character >= 0xC0 && character <= 0xDF;
}

} // namespace

bool BlinkVisible(uint64_t show_us)
{
    // Whole retraces since the start; long double keeps every microsecond of
    // any run exact enough.
    long double retraces = static_cast<long double>(show_us) * kVgaDotClockHz /
                           (static_cast<long double>(kVgaDotsPerFrame) * 1'000'000.0L);
    auto whole = static_cast<uint64_t>(std::floor(retraces));
    // An even count of half periods shows the text, an odd one hides it: with 16 retraces each, 0
    // to 15 show and 16 to 31 hide.
    return (whole / kBlinkHalfPeriodFrames) % 2 == 0;
}

// Members are initialised in the order the class declares them. Height() reads font_, and pixels_
// takes its size from indices_, so font_ must stay declared before indices_, and indices_ before
// pixels_.
Raster::Raster(const Font& font, bool ice)
    : font_(font), ice_(ice), video_(kVideoBytes, 0),
      indices_(static_cast<std::size_t>(kRasterWidth) * static_cast<std::size_t>(Height()), 0),
      pixels_(indices_.size(), kPaletteWords[0])
{
}

bool Raster::Update(const uint8_t* video, bool blink_visible)
{
    const bool phase_changed = blink_visible != blink_visible_;
    blink_visible_ = blink_visible;
    int first_row = kRows;
    int last_row = -1;
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const auto at = static_cast<std::size_t>(cell) * 2;
        const uint8_t character = video[at];
        const uint8_t attribute = video[at + 1];
        const uint8_t old_attribute = video_[at + 1];
        // Until the first call has finished, drawn_ is false and no cell counts as the same, so
        // the zeros in video_ are not taken for a screen already drawn.
        const bool same = drawn_ && character == video_[at] && attribute == old_attribute;
        const bool blinks = !ice_ && (attribute & 0x80) != 0;
        if (same && !(blinks && phase_changed)) {
            continue;
        }
        // The old cell's share comes out before the new one's goes in, so a blinking cell that is
        // merely redrawn leaves the count as it was. On the first call nothing has been counted
        // yet, so nothing is taken out.
        if (drawn_ && !ice_) {
            blinking_cells_ -= (old_attribute & 0x80) != 0 ? 1 : 0;
        }
        blinking_cells_ += blinks ? 1 : 0;
        video_[at] = character;
        video_[at + 1] = attribute;
        DrawCell(cell, character, attribute, blink_visible);
        first_row = std::min(first_row, cell / kColumns);
        last_row = std::max(last_row, cell / kColumns);
    }
    drawn_ = true;
    // last_row is still -1 only if no cell was drawn; the changed range is then reset to empty, so
    // that callers do not see the previous one.
    if (last_row < 0) {
        changed_first_ = changed_last_ = 0;
        return false;
    }
    // One span covers everything between the outermost changed text rows. With a font 16 high,
    // changes in text rows 3 and 5 give pixel rows 48 up to 96, the unchanged row 4 included.
    changed_first_ = first_row * font_.height;
    changed_last_ = (last_row + 1) * font_.height;
    return true;
}

void Raster::DrawCell(int cell, uint8_t character, uint8_t attribute, bool blink_visible)
{
    // The low four bits are the foreground, and bit 7 means blink or a bright background.
    // Attribute 0x9E has foreground 14 and, when blinking, background 1; with ice the background
    // is 9.
    uint8_t foreground = attribute & 0x0F;
    uint8_t background = (attribute >> 4) & 0x07;
    if (ice_) {
        background = attribute >> 4;
    } else if ((attribute & 0x80) != 0 && !blink_visible) {
        // A hidden glyph is drawn in its own background colour, so the cell is still filled in
        // full and no dots of the visible phase remain.
        foreground = background;
    }
    const uint32_t colours[2] = {kPaletteWords[background], kPaletteWords[foreground]};
    const uint8_t indices[2] = {background, foreground};
    const auto& glyph = font_.glyphs[character];
    const bool ninth_repeats = IsLineGraphic(character);
    const std::size_t left = static_cast<std::size_t>(cell % kColumns) * kCellWidth;
    const std::size_t top = static_cast<std::size_t>(cell / kColumns) * font_.height;
    for (int row = 0; row < font_.height; ++row) {
        const uint8_t bits = glyph[static_cast<std::size_t>(row)];
        const std::size_t at = (top + static_cast<std::size_t>(row)) * kRasterWidth + left;
        uint8_t* index_out = indices_.data() + at;
        uint32_t* pixel_out = pixels_.data() + at;
        for (int x = 0; x < 8; ++x) {
            // Bit 7 is the leftmost dot. The same 0 or 1 picks from both two-entry tables, which
            // keeps the index picture and the colour picture in step.
            const int on = (bits >> (7 - x)) & 1;
            index_out[x] = indices[on];
            pixel_out[x] = colours[on];
        }
        const int ninth = ninth_repeats ? bits & 1 : 0;
        index_out[8] = indices[ninth];
        pixel_out[8] = colours[ninth];
    }
}

// Builds the weights for one axis in integers only; source must be at least 1, as it divides size.
// Scaling 2 to 3 gives block 1 and span 2: outputs 0 and 2 lie inside one source pixel, while
// output 1 covers 2 to 4 across the boundary at 3 and takes weights 128 and 128.
SharpScaler::Axis SharpScaler::MakeAxis(int source, int size)
{
    // Whole blocks first: each source pixel becomes `block` output pixels,
    // and only the step from source * block to size is filtered, by the share
    // of each block that an output pixel covers.
    const int block = std::max(1, size / source);
    const int64_t span = int64_t{source} * block;
    Axis axis;
    axis.taps.reserve(static_cast<std::size_t>(size));
    std::vector<int64_t> cover;
    for (int out = 0; out < size; ++out) {
        // The output pixel covers [out * span, (out + 1) * span) in units of
        // 1 / size of a block pixel.
        const int64_t begin = int64_t{out} * span;
        const int64_t end = begin + span;
        const int first = static_cast<int>(begin / size / block);
        // The end is exclusive. Without the - 1, an output pixel that ends exactly on a source
        // boundary would also take in the next source pixel, with a share of 0.
        const int last = static_cast<int>((end - 1) / size / block);
        cover.clear();
        for (int pixel = first; pixel <= last; ++pixel) {
            const int64_t pixel_begin = int64_t{pixel} * block * size;
            const int64_t pixel_end = pixel_begin + int64_t{block} * size;
            cover.push_back(std::min(end, pixel_end) - std::max(begin, pixel_begin));
        }
        // The start index is read before this pixel's weights are appended. It is an index and not
        // a pointer because the vector may move as it grows.
        Taps taps{first, last - first + 1, axis.weights.size()};
        // Rounding the running total keeps every weight whole and the sum 256.
        int64_t covered = 0;
        int given = 0;
        for (int64_t share : cover) {
            covered += share;
            // Each weight is the step between two rounded totals. Scaling 3 to 4, output 1 covers
            // shares of 1 and 2 out of 3: the totals are 85 and 256, so the weights are 85 and
            // 171.
            const int total = static_cast<int>((covered * 256 + span / 2) / span);
            axis.weights.push_back(static_cast<uint16_t>(total - given));
            given = total;
        }
        // No output pixel straddles two source pixels only when size is a whole multiple of
        // source. ScaleRow depends on this when it uses width_ / source_width_ as the run length.
        if (taps.count != 1) {
            axis.whole = false;
        }
        axis.taps.push_back(taps);
    }
    return axis;
}

SharpScaler::SharpScaler(int source_width, int source_height, int width, int height)
    : source_width_(source_width), source_height_(source_height), width_(width), height_(height),
      columns_(MakeAxis(source_width, width)), rows_(MakeAxis(source_height, height)),
      scaled_rows_(static_cast<std::size_t>(width) * static_cast<std::size_t>(source_height))
{
}

namespace {

// Weighted sums of 0x00RRGGBB words, two channels at a time.
struct Accumulator {
    // Red and blue lie 16 bits apart. With weights that sum to 256, a channel reaches at most 255
    // * 256 + 128 = 65408, below 65536, so blue never carries into red.
    uint64_t red_blue = 0;
    uint64_t green = 0;

    void Add(uint32_t word, uint32_t weight)
    {
        red_blue += uint64_t{word & 0x00FF00FF} * weight;
        green += uint64_t{word & 0x0000FF00} * weight;
    }

    uint32_t Word() const
    {
        // The constants add half of 256 to each channel, so the shift rounds to nearest. The masks
        // then drop the fraction bits that land in the gaps between channels.
        const uint64_t rb = (red_blue + 0x00800080) >> 8;
        const uint64_t g = (green + 0x00008000) >> 8;
        return static_cast<uint32_t>((rb & 0x00FF00FF) | (g & 0x0000FF00));
    }
};

// a x weight + b x (256 - weight), rounded, on each channel: weights of 256
// keep every sum within 32 bits.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight)
{
    const uint32_t rest = 256 - weight;
    // At the extreme, 0x00FF00FF * 256 + 0x00800080 is 0xFF80FF80, which still fits. The two
    // weights must sum to 256 for that to hold.
    const uint32_t rb = ((a & 0x00FF00FF) * weight + (b & 0x00FF00FF) * rest + 0x00800080) >> 8;
    const uint32_t g = ((a & 0x0000FF00) * weight + (b & 0x0000FF00) * rest + 0x00008000) >> 8;
    return (rb & 0x00FF00FF) | (g & 0x0000FF00);
}

template <int N> void RepeatWords(const uint32_t* source, uint32_t* out, int count)
{
    for (int x = 0; x < count; ++x) {
        for (int i = 0; i < N; ++i) {
            out[x * N + i] = source[x];
        }
    }
}

// Blend on whole rows, a byte at a time: the same sums as Blend (each fits
// 16 bits), in a form the compiler turns into wide multiplies.
void BlendRows(const uint32_t* top, const uint32_t* bottom, uint32_t weight, uint32_t* out,
               std::size_t width)
{
    // Every byte gets the same two weights, so the byte order of the words does not matter, and an
    // unused top byte of 0 stays 0.
    const auto* a = reinterpret_cast<const uint8_t*>(top);
    const auto* b = reinterpret_cast<const uint8_t*>(bottom);
    auto* o = reinterpret_cast<uint8_t*>(out);
    const auto w = static_cast<uint16_t>(weight);
    const auto rest = static_cast<uint16_t>(256 - weight);
    for (std::size_t i = 0; i < width * sizeof(uint32_t); ++i) {
        o[i] = static_cast<uint8_t>((a[i] * w + b[i] * rest + 0x80) >> 8);
    }
}

} // namespace

void SharpScaler::ScaleRow(const uint32_t* source_row, uint32_t* out_row) const
{
    if (columns_.whole) {
        // A whole multiple across: each source pixel becomes a run of equal
        // words, with no table to look up (a window redraws whole screens of
        // rows at the show's frame rate). Fixed runs vectorise.
        switch (width_ / source_width_) {
        case 1:
            std::memcpy(out_row, source_row, static_cast<std::size_t>(width_) * sizeof(uint32_t));
            return;
        case 2:
            RepeatWords<2>(source_row, out_row, source_width_);
            return;
        case 3:
            RepeatWords<3>(source_row, out_row, source_width_);
            return;
        case 4:
            RepeatWords<4>(source_row, out_row, source_width_);
            return;
        default:
            break;
        }
        const int block = width_ / source_width_;
        for (int x = 0; x < source_width_; ++x) {
            const uint32_t word = source_row[x];
            for (int i = 0; i < block; ++i) {
                *out_row++ = word;
            }
        }
        return;
    }
    for (int x = 0; x < width_; ++x) {
        const Taps& taps = columns_.taps[static_cast<std::size_t>(x)];
        if (taps.count == 1) {
            out_row[x] = source_row[taps.first];
            continue;
        }
        // When enlarging, an output pixel is no wider than a source pixel and can touch two at
        // most. Three or more occur only when shrinking, and go through the Accumulator.
        if (taps.count == 2) {
            out_row[x] = Blend(source_row[taps.first], source_row[taps.first + 1],
                               columns_.weights[taps.weight]);
            continue;
        }
        Accumulator sum;
        for (int i = 0; i < taps.count; ++i) {
            sum.Add(source_row[taps.first + i],
                    columns_.weights[taps.weight + static_cast<std::size_t>(i)]);
        }
        out_row[x] = sum.Word();
    }
}

void SharpScaler::Scale(const uint32_t* source, uint32_t* out)
{
    ScaleRows(source, out, 0, source_height_);
}

void SharpScaler::ScaleRows(const uint32_t* source, uint32_t* out, int first, int last,
                            std::size_t out_stride)
{
    // primed_ is set even if the caller's range is empty, because the whole source is scaled in
    // that case too.
    if (!primed_) {
        // Output rows that average a changed row with an unchanged one need
        // the unchanged one scaled too: the first call scales everything.
        first = 0;
        last = source_height_;
        primed_ = true;
    }
    first = std::clamp(first, 0, source_height_);
    // last is clamped against the clamped first, so a reversed range becomes empty and returns
    // before anything is written.
    last = std::clamp(last, first, source_height_);
    if (first == last) {
        return;
    }
    const auto width = static_cast<std::size_t>(width_);
    const std::size_t stride = out_stride != 0 ? out_stride : width;
    for (int row = first; row < last; ++row) {
        ScaleRow(source + static_cast<std::size_t>(row) * static_cast<std::size_t>(source_width_),
                 scaled_rows_.data() + static_cast<std::size_t>(row) * width);
    }
    for (int y = 0; y < height_; ++y) {
        const Taps& taps = rows_.taps[static_cast<std::size_t>(y)];
        // Skips output rows whose source rows all lie outside the range. Scaling 2 rows to 3 with
        // only source row 1 changed, output row 0 is left alone and rows 1 and 2 are written
        // again.
        if (taps.first + taps.count <= first || taps.first >= last) {
            continue;
        }
        uint32_t* out_row = out + static_cast<std::size_t>(y) * stride;
        const uint32_t* top = scaled_rows_.data() + static_cast<std::size_t>(taps.first) * width;
        if (taps.count == 1) {
            std::memcpy(out_row, top, width * sizeof(uint32_t));
            continue;
        }
        // A row outside [first, last) that this output row also averages was
        // scaled by an earlier call and is kept in scaled_rows_.
        if (taps.count == 2) {
            // The stored weight belongs to the upper row; BlendRows gives the lower one the
            // remainder up to 256.
            BlendRows(top, top + width, rows_.weights[taps.weight], out_row, width);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            Accumulator sum;
            for (int i = 0; i < taps.count; ++i) {
                sum.Add(top[static_cast<std::size_t>(i) * width + x],
                        rows_.weights[taps.weight + static_cast<std::size_t>(i)]);
            }
            out_row[x] = sum.Word();
        }
    }
}

} // namespace textdemo
