#include "platform/video/gif_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/vga.h"

namespace textdemo {

namespace {

// 16 colours take 4 bits a pixel: codes start at 5 bits, after the clear
// and end codes, and grow to the format's 12.
inline constexpr int kLeastCodeSize = 4;
inline constexpr int kSymbols = 16;
inline constexpr uint16_t kClearCode = 16;
inline constexpr uint16_t kEndCode = 17;
inline constexpr uint16_t kFirstFreeCode = 18;
inline constexpr int kFirstCodeBits = 5;
inline constexpr int kMostCodeBits = 12;
inline constexpr uint16_t kTableSize = 1 << kMostCodeBits;
inline constexpr uint8_t kMayStay = 0x10;
// Pixels over which a full table's coding is weighed.
inline constexpr std::size_t kFullTableWindow = 600;

void PutLe16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

// Codes packed from the lowest bit up, as GIF reads them.
class BitPacker {
  public:
    explicit BitPacker(std::vector<uint8_t>& out) : out_(out) {}

    void Put(unsigned code, int bits)
    {
        pending_ |= static_cast<uint64_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(static_cast<uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            count_ -= 8;
        }
    }

    void Finish()
    {
        if (count_ > 0) {
            out_.push_back(static_cast<uint8_t>(pending_ & 0xFF));
        }
        pending_ = 0;
        count_ = 0;
    }

  private:
    std::vector<uint8_t>& out_;
    uint64_t pending_ = 0;
    int count_ = 0;
};

} // namespace

std::vector<uint8_t> GifHeader(int width, int height, int aspect_width, int aspect_height)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(out, static_cast<unsigned>(width));
    PutLe16(out, static_cast<unsigned>(height));
    // A global table of 2^(3 + 1) colours, 8 bits a primary.
    out.push_back(0x80 | 0x70 | (kLeastCodeSize - 1));
    out.push_back(0); // the background: colour 0, black
    // The pixels' shape is stated as (n + 15) / 64, width over height.
    int aspect = 0;
    if (aspect_width != aspect_height && aspect_height > 0) {
        const double ratio = static_cast<double>(aspect_width) / aspect_height;
        aspect = std::clamp(static_cast<int>(std::lround(ratio * 64 - 15)), 1, 255);
    }
    out.push_back(static_cast<uint8_t>(aspect));
    for (const Rgb& colour : kVgaPalette) {
        out.insert(out.end(), {colour.r, colour.g, colour.b});
    }
    // The application extension that players read as a loop count; 0 loops
    // forever.
    out.insert(out.end(), {0x21, 0xFF, 11});
    for (char c : std::string_view("NETSCAPE2.0")) {
        out.push_back(static_cast<uint8_t>(c));
    }
    out.insert(out.end(), {3, 1, 0, 0, 0});
    return out;
}

GifLzw::GifLzw() : children_(std::size_t{kTableSize} * kSymbols, 0) {}

void GifLzw::Encode(const uint8_t* symbols, std::size_t count, int transparent,
                    std::vector<uint8_t>& out)
{
    out.push_back(kLeastCodeSize);
    codes_.clear();
    BitPacker packer(codes_);
    std::fill(children_.begin(), children_.end(), 0);
    int bits = kFirstCodeBits;
    unsigned next_code = kFirstFreeCode;
    packer.Put(kClearCode, bits);
    const bool flexible = transparent >= 0;
    const auto tr = static_cast<uint8_t>(flexible ? transparent : 0);
    // A pixel that may stay as it was is coded as transparent where the
    // strings allow, and as its colour only where that string exists and
    // the transparent one does not: runs of "as it was" are what the table
    // learns best.
    const auto start = [&](uint8_t symbol) -> uint8_t {
        return flexible && (symbol & kMayStay) != 0 ? tr : symbol & (kMayStay - 1);
    };
    // The longest string in the table from `from` on: its length, and the
    // code of each of its prefixes in path_.
    const auto match = [&](std::size_t from) -> std::size_t {
        unsigned string = start(symbols[from]);
        path_[0] = static_cast<uint16_t>(string);
        std::size_t length = 1;
        while (from + length < count) {
            const uint8_t symbol = symbols[from + length];
            const uint16_t* row = &children_[static_cast<std::size_t>(string) * kSymbols];
            uint16_t child;
            if (flexible && (symbol & kMayStay) != 0) {
                child = row[tr];
                if (child == 0) {
                    child = row[symbol & (kMayStay - 1)];
                }
            } else {
                child = row[symbol & (kMayStay - 1)];
            }
            if (child == 0) {
                break;
            }
            string = child;
            path_[length] = child;
            ++length;
        }
        return length;
    };
    if (path_.size() < count) {
        path_.resize(count);
    }
    std::size_t at = 0;
    // Since the table is full: where the window began, and the bits sent in it.
    std::size_t full_since = 0;
    std::size_t full_bits = 0;
    std::size_t best_window_bits = SIZE_MAX;
    while (at < count) {
        // The longest match, always: sending shorter ones to reach further
        // with the next (looking a step ahead) came out larger on the show,
        // the table filling with strings it already had.
        const std::size_t length = match(at);
        const unsigned string = path_[length - 1];
        packer.Put(string, bits);
        at += length;
        if (at == count) {
            break;
        }
        if (next_code < kTableSize) {
            // The decoder makes the string sent plus the first symbol of the
            // next, whether or not the table has it already.
            uint16_t& child =
                children_[static_cast<std::size_t>(string) * kSymbols + start(symbols[at])];
            if (child == 0) {
                child = static_cast<uint16_t>(next_code);
            }
            ++next_code;
            // The decoder adds each string a code later than here, so the
            // code size grows once the string past a power of two is made.
            if (next_code == (1u << bits) + 1 && bits < kMostCodeBits) {
                ++bits;
            }
            if (next_code == kTableSize) {
                full_since = at;
                full_bits = 0;
                best_window_bits = SIZE_MAX;
            }
            continue;
        }
        // A full table is kept, adding nothing, while it codes about as well
        // as it did at its best: a table learnt on the rows before still
        // fits the next ones. Once it codes a stretch of pixels in more than
        // 15 % more bits than its best stretch, it starts again. (Weighed
        // over 600 pixels with that margin, the plasma's ten seconds came
        // out 0.5 % smaller than clearing at once; longer stretches and
        // narrower margins did less.)
        full_bits += kMostCodeBits;
        if (at - full_since >= kFullTableWindow) {
            best_window_bits = std::min(best_window_bits, full_bits);
            if (full_bits > best_window_bits + best_window_bits * 3 / 20) {
                packer.Put(kClearCode, bits);
                std::fill(children_.begin(), children_.end(), 0);
                bits = kFirstCodeBits;
                next_code = kFirstFreeCode;
            }
            full_since = at;
            full_bits = 0;
        }
    }
    // The last string sent makes one more entry on the decoder's side (none
    // when it came first after a clear), which may widen the end code.
    if (count > 0 && next_code == (1u << bits) && bits < kMostCodeBits) {
        ++bits;
    }
    packer.Put(kEndCode, bits);
    packer.Finish();
    for (std::size_t block = 0; block < codes_.size(); block += 255) {
        const std::size_t length = std::min<std::size_t>(255, codes_.size() - block);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), codes_.begin() + static_cast<std::ptrdiff_t>(block),
                   codes_.begin() + static_cast<std::ptrdiff_t>(block + length));
    }
    out.push_back(0);
}

GifFrames::GifFrames(int width, int height)
    : width_(width), height_(height), shown_(static_cast<std::size_t>(width) * height, 0)
{
}

void GifFrames::Add(const uint8_t* picture, uint16_t delay_cs, std::vector<uint8_t>& out)
{
    const auto w = static_cast<std::size_t>(width_);
    // The rectangle of pixels that differ from what is shown.
    int top = height_;
    int bottom = -1;
    int left = width_;
    int right = -1;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* now = picture + static_cast<std::size_t>(y) * w;
        const uint8_t* was = shown_.data() + static_cast<std::size_t>(y) * w;
        if (!first_ && std::memcmp(now, was, w) == 0) {
            continue;
        }
        top = std::min(top, y);
        bottom = y;
        int x = 0;
        while (x < left && now[x] == was[x] && !first_) {
            ++x;
        }
        left = std::min(left, x);
        int end = width_ - 1;
        while (end > right && now[end] == was[end] && !first_) {
            --end;
        }
        right = std::max(right, end);
    }
    if (bottom < 0) {
        // Nothing changed: one pixel, drawn as it already is.
        top = bottom = left = right = 0;
    }
    const int rect_width = right - left + 1;
    const int rect_height = bottom - top + 1;

    // Each pixel as its colour, marked where it may stay as it was; and
    // which colours the changed ones need, so that one they do not can
    // stand for "as it was".
    symbols_.resize(static_cast<std::size_t>(rect_width) * rect_height);
    std::array<uint32_t, kSymbols> staying{};
    unsigned needed = 0;
    uint8_t* symbol = symbols_.data();
    for (int y = top; y <= bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (int x = left; x <= right; ++x) {
            const uint8_t now = picture[row + static_cast<std::size_t>(x)];
            if (!first_ && now == shown_[row + static_cast<std::size_t>(x)]) {
                *symbol++ = now | kMayStay;
                ++staying[now];
            } else {
                *symbol++ = now;
                needed |= 1u << now;
            }
        }
    }
    int transparent = -1;
    for (int colour = 0; colour < kSymbols; ++colour) {
        if ((needed & (1u << colour)) == 0 &&
            (transparent < 0 || staying[colour] > staying[transparent])) {
            transparent = colour;
        }
    }
    if (first_ || staying == std::array<uint32_t, kSymbols>{}) {
        transparent = -1;
    }

    coded_.clear();
    lzw_.Encode(symbols_.data(), symbols_.size(), transparent, coded_);
    if (transparent >= 0 && try_both_) {
        other_.clear();
        lzw_.Encode(symbols_.data(), symbols_.size(), -1, other_);
        if (other_.size() <= coded_.size()) {
            coded_.swap(other_);
            transparent = -1;
        }
    }

    // The graphic control: drawn over what is there ("do not dispose"), the
    // delay, and the transparent colour if any.
    out.insert(out.end(), {0x21, 0xF9, 4});
    out.push_back(static_cast<uint8_t>(1 << 2 | (transparent >= 0 ? 1 : 0)));
    PutLe16(out, delay_cs);
    out.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    PutLe16(out, static_cast<unsigned>(left));
    PutLe16(out, static_cast<unsigned>(top));
    PutLe16(out, static_cast<unsigned>(rect_width));
    PutLe16(out, static_cast<unsigned>(rect_height));
    out.push_back(0); // no colour table of its own, not interlaced
    out.insert(out.end(), coded_.begin(), coded_.end());

    for (int y = top; y <= bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(left);
        std::memcpy(shown_.data() + row, picture + row, static_cast<std::size_t>(rect_width));
    }
    first_ = false;
}

} // namespace textdemo
