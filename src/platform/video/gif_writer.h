#pragma once

// An animated GIF in the 16 VGA colours, made a frame at a time: pure,
// pictures of colour indices in, the file's bytes out. Each frame after the
// first stores only the rectangle that changed, drawn over the one before,
// and marks as transparent what it may leave as it was when that codes
// shorter.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace textdemo {

inline constexpr uint8_t kGifTrailer = 0x3B;
// A frame's delay is 16 bits of hundredths of a second.
inline constexpr uint32_t kGifMostDelayCs = 0xFFFF;

// The file's opening: the screen's size, the VGA palette as the one colour
// table, the pixels' shape (width to height, as near as the format's 1/64
// steps come; 1:1 says nothing) and the extension that loops it forever.
std::vector<uint8_t> GifHeader(int width, int height, int aspect_width = 1, int aspect_height = 1);

// The LZW coder of the image data, kept between frames for its tables.
// Every symbol is a colour index 0..15; one with bit 4 set may be coded
// either as its colour or as `transparent`, whichever continues the string
// being matched.
class GifLzw {
  public:
    GifLzw();

    // Appends the image data of `count` symbols: the starting code size, the
    // codes in sub-blocks of up to 255 bytes, and the empty sub-block that
    // ends them. transparent < 0: bit 4 is ignored.
    void Encode(const uint8_t* symbols, std::size_t count, int transparent,
                std::vector<uint8_t>& out);

  private:
    std::vector<uint16_t> children_; // 4096 strings x 16 symbols: the code of string + symbol
    std::vector<uint8_t> codes_;     // the packed codes of the frame under way
    std::vector<uint16_t> path_;     // the codes of a match's prefixes
};

class GifFrames {
  public:
    GifFrames(int width, int height);

    // Appends the next frame: `picture` (width x height colour indices 0..15,
    // row by row) shown for delay_cs hundredths of a second. A picture equal
    // to the one before is still a frame (one pixel, left as it was), so
    // that the delay is kept.
    void Add(const uint8_t* picture, uint16_t delay_cs, std::vector<uint8_t>& out);

    // Every frame coded both with and without transparency, the shorter
    // kept; off: the transparent way only, where it applies (for the
    // benchmark's comparison).
    void SetTryBoth(bool on) { try_both_ = on; }

  private:
    int width_;
    int height_;
    bool first_ = true;
    bool try_both_ = true;
    std::vector<uint8_t> shown_; // the picture as a decoder shows it after the frames so far
    std::vector<uint8_t> symbols_;
    std::vector<uint8_t> plain_;
    std::vector<uint8_t> coded_;
    std::vector<uint8_t> other_;
    GifLzw lzw_;
};

} // namespace textdemo
