// The GIF writer read back by FFmpeg's decoder: the palette, LZW at its
// edges (one pixel, the code size growing, the table filling and clearing),
// and frames of changed rectangles and transparency decoding to the whole
// pictures they were made of.

#include "platform/video/gif_writer.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/gif_file.h"
#include "support/files.h"

namespace textdemo {
namespace {

using testing::DecodedGif;
using testing::DecodeGif;

// The VGA's 16 colours as 0x00RRGGBB, written out here rather than taken
// from the program.
const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Picture {
    int width;
    int height;
    std::vector<uint8_t> indices;
};

// Writes the pictures as a GIF, each shown for 2 hundredths, and reads it
// back.
DecodedGif RoundTrip(const std::vector<Picture>& pictures,
                     std::vector<std::size_t>* frame_bytes = nullptr)
{
    const int width = pictures.front().width;
    const int height = pictures.front().height;
    std::vector<uint8_t> bytes = GifHeader(width, height);
    GifFrames frames(width, height);
    for (const Picture& picture : pictures) {
        const std::size_t before = bytes.size();
        frames.Add(picture.indices.data(), 2, bytes);
        if (frame_bytes != nullptr) {
            frame_bytes->push_back(bytes.size() - before);
        }
    }
    bytes.push_back(kGifTrailer);
    const std::string path = testing::TempPath(".gif");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    DecodedGif decoded = DecodeGif(path);
    std::remove(path.c_str());
    return decoded;
}

// A pixel-exact comparison that says where it first differs.
::testing::AssertionResult SamePicture(const testing::GifFrame& frame, const Picture& picture)
{
    if (frame.pixels.size() != picture.indices.size()) {
        return ::testing::AssertionFailure()
               << frame.pixels.size() << " pixels, not " << picture.indices.size();
    }
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        if (frame.pixels[i] != kVga[picture.indices[i]]) {
            return ::testing::AssertionFailure()
                   << "pixel " << i % static_cast<std::size_t>(picture.width) << ","
                   << i / static_cast<std::size_t>(picture.width) << " is " << std::hex
                   << frame.pixels[i] << ", not " << kVga[picture.indices[i]];
        }
    }
    return ::testing::AssertionSuccess();
}

Picture Make(int width, int height, const std::function<uint8_t(int x, int y)>& colour)
{
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.indices.push_back(colour(x, y));
        }
    }
    return picture;
}

// A reproducible scatter of colours: strings rarely repeat, so the table
// fills fast.
uint8_t Noise(int x, int y, int colours)
{
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<uint8_t>(h % static_cast<uint32_t>(colours));
}

TEST(GifWriter, ShowsTheSixteenVgaColours)
{
    const Picture picture = Make(16, 3, [](int x, int) { return static_cast<uint8_t>(x); });
    const DecodedGif gif = RoundTrip({picture});
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.width, 16);
    EXPECT_EQ(gif.height, 3);
    EXPECT_TRUE(SamePicture(gif.frames[0], picture));
}

TEST(GifWriter, CodesEveryPictureExactly)
{
    struct Case {
        const char* name;
        int width;
        int height;
        std::function<uint8_t(int, int)> colour;
    };
    const Case cases[] = {
        {                            "a single pixel",   1,   1,[](int,                                        int) { return uint8_t{9}; }                                                                },
        {"one colour: strings that repeat themselves", 300, 200,
         [](int,                                        int) { return uint8_t{4}; }                                                          },
        {                    "two colours in stripes",  97,  61,
         [](int x,               int y) { return uint8_t((x / 3 + y) % 2 ? 15 : 1); }                                                        },
 // Noise of 16 colours fills the table of 4096 strings every few
  // thousand pixels: many clear codes, the code size growing each time.
        {         "noise: the table fills and clears", 400, 300,
         [](int x,                                 int y) { return Noise(x, y, 16); }                                                        },
        {                    "noise of three colours", 333, 111, [](int x,                                  int y) { return Noise(x, y, 3); }},
 // Four rows of noise over and over fill the table, which then keeps
  // coding them well and is kept full, adding nothing; fresh noise
  // after them codes worse, and the table starts again.
        {           "a full table kept, then cleared", 400, 300,
         [](int x, int y) { return y < 150 ? Noise(x, y % 4, 16) : Noise(x, y, 16); }                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = Make(c.width, c.height, c.colour);
        const DecodedGif gif = RoundTrip({picture});
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), 1u);
        EXPECT_TRUE(SamePicture(gif.frames[0], picture));
    }
}

// A strict reading of one image's LZW data, as the plainest decoders read
// it: the end code must come, at the width the decoder has reached, and
// nothing but padding after it. Empty when the data is not so.
std::vector<uint8_t> StrictLzw(const std::vector<uint8_t>& data, std::size_t& at)
{
    const int least = data[at++];
    std::vector<uint8_t> packed;
    while (data[at] != 0) {
        packed.insert(packed.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 1 + data[at]));
        at += 1 + data[at];
    }
    ++at;
    const int clear = 1 << least;
    std::vector<std::vector<uint8_t>> table;
    std::vector<uint8_t> out;
    std::size_t bit = 0;
    int width = least + 1;
    int previous = -1;
    for (;;) {
        if (bit + static_cast<std::size_t>(width) > packed.size() * 8) {
            return {};
        }
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            code |= (packed[bit / 8] >> (bit % 8) & 1) << i;
        }
        if (code == clear) {
            table.assign(static_cast<std::size_t>(clear + 2), {});
            for (int i = 0; i < clear; ++i) {
                table[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i)};
            }
            width = least + 1;
            previous = -1;
            continue;
        }
        if (code == clear + 1) {
            // Only padding may follow, within the last byte.
            if ((packed.size() * 8 - bit) >= 8) {
                return {};
            }
            return out;
        }
        std::vector<uint8_t> entry;
        if (code < static_cast<int>(table.size()) &&
            !table[static_cast<std::size_t>(code)].empty()) {
            entry = table[static_cast<std::size_t>(code)];
        } else if (code == static_cast<int>(table.size()) && previous >= 0) {
            entry = table[static_cast<std::size_t>(previous)];
            entry.push_back(entry.front());
        } else {
            return {};
        }
        if (previous >= 0 && table.size() < 4096) {
            std::vector<uint8_t> added = table[static_cast<std::size_t>(previous)];
            added.push_back(entry.front());
            table.push_back(added);
            if (table.size() == (std::size_t{1} << width) && width < 12) {
                ++width;
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = code;
    }
}

void ExpectStrictlyDecodable(const Picture& picture)
{
    GifLzw lzw;
    std::vector<uint8_t> data;
    lzw.Encode(picture.indices.data(), picture.indices.size(), -1, data);
    std::size_t at = 0;
    EXPECT_EQ(StrictLzw(data, at), picture.indices);
    EXPECT_EQ(at, data.size());
}

// Every length up to a few table sizes: the last code and the end code fall
// on each side of each growth of the code size, and of a clear.
TEST(GifWriter, CodesEveryLengthAcrossTheCodeSizeSteps)
{
    for (int length = 1; length <= 700; length += length < 80 ? 1 : 7) {
        SCOPED_TRACE(length);
        const Picture picture = Make(length, 1, [](int x, int) { return Noise(x, 5, 16); });
        const DecodedGif gif = RoundTrip({picture});
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), 1u);
        ASSERT_TRUE(SamePicture(gif.frames[0], picture));
        for (int colours : {16, 2}) {
            ExpectStrictlyDecodable(
                Make(length, 1, [&](int x, int) { return Noise(x, 7, colours); }));
        }
    }
    // Noise long enough to fill the table to the brim (4096 strings), one
    // pixel more each time around where it clears.
    for (int length = 4700; length <= 5300; ++length) {
        SCOPED_TRACE(length);
        const Picture picture = Make(length, 1, [](int x, int) { return Noise(x, 1, 16); });
        ExpectStrictlyDecodable(picture);
        if (length % 50 == 0) {
            const DecodedGif gif = RoundTrip({picture});
            ASSERT_EQ(gif.error, "");
            ASSERT_TRUE(SamePicture(gif.frames[0], picture));
        }
    }
}

TEST(GifWriter, LaterFramesStoreWhatChangedAndDecodeWhole)
{
    const int width = 120;
    const int height = 80;
    std::vector<Picture> pictures;
    pictures.push_back(Make(width, height, [](int x, int y) { return Noise(x, y, 6); }));
    const auto change = [&](const std::function<void(Picture&, int x, int y)>& edit) {
        Picture next = pictures.back();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                edit(next, x, y);
            }
        }
        pictures.push_back(next);
    };
    const auto at = [&](Picture& p, int x, int y) -> uint8_t& {
        return p.indices[static_cast<std::size_t>(y) * width + x];
    };
    // One pixel.
    change([&](Picture& p, int x, int y) {
        if (x == 70 && y == 33) {
            at(p, x, y) = 15;
        }
    });
    // The same picture again.
    change([](Picture&, int, int) {});
    // A block recoloured where it had colour 2, the rest of it as it was.
    change([&](Picture& p, int x, int y) {
        if (x >= 10 && x < 90 && y >= 20 && y < 60 && at(p, x, y) == 2) {
            at(p, x, y) = 12;
        }
    });
    // Scattered changes in all 16 colours: none is left to mean "as it was".
    change([&](Picture& p, int x, int y) {
        if ((x + y) % 7 == 0) {
            at(p, x, y) = Noise(x, y + 1, 16);
        }
    });
    // The two corners only: one rectangle spans them.
    change([&](Picture& p, int x, int y) {
        if ((x == 0 && y == 0) || (x == width - 1 && y == height - 1)) {
            at(p, x, y) = 14;
        }
    });
    std::vector<std::size_t> frame_bytes;
    const DecodedGif gif = RoundTrip(pictures, &frame_bytes);
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.frames.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SamePicture(gif.frames[i], pictures[i]));
    }
    // A changed pixel, or none, costs a few dozen bytes, not a picture.
    EXPECT_LT(frame_bytes[1], 40u);
    EXPECT_LT(frame_bytes[2], 40u);
    EXPECT_LT(frame_bytes[3], frame_bytes[0] / 2);
}

// The shorter of the two codings is kept: with "as it was" made
// transparent, or every pixel its colour.
TEST(GifWriter, KeepsTheShorterCoding)
{
    const int width = 200;
    const int height = 100;
    const Picture first = Make(width, height, [](int x, int y) { return Noise(x, y, 4); });
    struct Case {
        const char* name;
        std::function<uint8_t(int, int, uint8_t)> next;
    };
    const Case cases[] = {
  // Most of the rectangle stays: transparency codes it as runs.
        {"a frame of a few changes",
         [](int x, int y, uint8_t was) { return uint8_t(x % 50 == 0 && y % 30 == 0 ? 9 : was); }},
 // Nothing stays but a sprinkle: the colours code shorter as they are.
        {      "a new flat picture",
         [](int x, int y,      uint8_t was) { return uint8_t((x * 7 + y) % 61 == 0 ? was : 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture next = first;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t& index = next.indices[static_cast<std::size_t>(y) * width + x];
                index = c.next(x, y, index);
            }
        }
        std::size_t sizes[2] = {};
        for (bool both : {false, true}) {
            GifFrames frames(width, height);
            frames.SetTryBoth(both);
            std::vector<uint8_t> bytes;
            frames.Add(first.indices.data(), 2, bytes);
            bytes.clear();
            frames.Add(next.indices.data(), 2, bytes);
            sizes[both ? 1 : 0] = bytes.size();
        }
        EXPECT_LE(sizes[1], sizes[0]);
        const DecodedGif gif = RoundTrip({first, next});
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), 2u);
        EXPECT_TRUE(SamePicture(gif.frames[1], next));
    }
}

} // namespace
} // namespace textdemo
