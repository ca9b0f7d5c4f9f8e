// The tube's picture measured as a viewer would judge it: the raster's lines
// show as lines, the picture is as bright as the plain one, the palette keeps
// its hues, and a picture redrawn by changed rows is the picture drawn whole.

#include "platform/raster/crt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/raster/crt_kernels.h"
#include "platform/raster/raster.h"
#include "platform/vga.h"
#include "support/files.h"
#include "support/show_runner.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1440;
constexpr int kHeight = 1080;
// Twice the raster's width (each line's pixel serves two of the picture's),
// widths that blend neighbouring pixels (1003 leaves a row's last pixels past
// any vector's width) and the raster's own.
struct PictureSize {
    int width, height;
};
constexpr PictureSize kPictureSizes[] = {
    {kWidth, kHeight},
    {  1000,     750},
    {  1003,     752},
    {   720,     540},
};

double Luminance(uint32_t word)
{
    return 0.2126 * SrgbToLinear(static_cast<uint8_t>(word >> 16)) +
           0.7152 * SrgbToLinear(static_cast<uint8_t>(word >> 8)) +
           0.0722 * SrgbToLinear(static_cast<uint8_t>(word));
}

double MeanLuminance(const std::vector<uint32_t>& picture)
{
    double sum = 0;
    for (uint32_t word : picture) {
        sum += Luminance(word);
    }
    return sum / static_cast<double>(picture.size());
}

std::vector<uint32_t> Crt(const std::vector<uint32_t>& source, int source_height, CrtShape shape,
                          int width = kWidth, int height = kHeight)
{
    CrtRenderer crt(kRasterWidth, source_height, width, height, shape);
    std::vector<uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    crt.Render(source.data(), out.data());
    return out;
}

std::vector<uint32_t> Plain(const std::vector<uint32_t>& source, int source_height)
{
    SharpScaler scaler(kRasterWidth, source_height, kWidth, kHeight);
    std::vector<uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    scaler.Scale(source.data(), out.data());
    return out;
}

// Frames of a whole headless show from its frame dump: the plasma with the
// road, the pentagram with Pong, the end credits.
class CrtOfShowFrames : public ::testing::Test {
  protected:
    struct Frame {
        const char* name;
        int number;
        std::vector<uint32_t> raster;
    };

    static void SetUpTestSuite()
    {
        const std::string dump = testing::TempPath("frames.bin");
        PlatformOptions options = testing::HeadlessOptions();
        options.dumps.frames_path = dump;
        ASSERT_EQ(testing::RunProgram(options), 0);
        const std::vector<uint8_t> bytes = testing::ReadBytes(dump);
        fs::remove(dump);
        const Font font = testing::DefaultFont();
        ASSERT_EQ(font.height, 16) << "the default font did not load";
        frames_ = new std::vector<Frame>{
            {   "plasma", 3000, {}},
            {"pentagram", 6000, {}},
            {  "credits", 9000, {}},
        };
        for (Frame& frame : *frames_) {
            const auto at = static_cast<std::size_t>(frame.number - 1) * kVideoBytes;
            ASSERT_LE(at + kVideoBytes, bytes.size());
            frame.raster = testing::ReferencePicture(&bytes[at], font, true, false).pixels;
        }
    }
    static void TearDownTestSuite()
    {
        delete frames_;
        frames_ = nullptr;
    }

    static std::vector<Frame>* frames_;
};

std::vector<CrtOfShowFrames::Frame>* CrtOfShowFrames::frames_ = nullptr;

// Output rows near a line's middle against rows halfway between two lines,
// in linear light: the plain picture's own blends between rows set the
// baseline, and the tube's gaps must be darker than that by a fifth.
TEST_F(CrtOfShowFrames, LinesShowAsLines)
{
    ASSERT_NE(frames_, nullptr);
    const double rows_per_line = static_cast<double>(kHeight) / 400;
    for (const Frame& frame : *frames_) {
        SCOPED_TRACE(frame.name);
        const std::vector<uint32_t> crt = Crt(frame.raster, 400, CrtShape::Flat);
        const std::vector<uint32_t> plain = Plain(frame.raster, 400);
        double crt_middle = 0, crt_gap = 0, plain_middle = 0, plain_gap = 0;
        for (int y = 0; y < kHeight; ++y) {
            // Where the row's centre falls between the centres of two lines.
            const double v = (y + 0.5) / rows_per_line - 0.5;
            const double phase = v - std::floor(v);
            const bool middle = phase < 0.15 || phase > 0.85;
            const bool gap = std::abs(phase - 0.5) < 0.15;
            if (!middle && !gap) {
                continue;
            }
            double crt_sum = 0, plain_sum = 0;
            for (int x = 0; x < kWidth; ++x) {
                const auto at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
                crt_sum += Luminance(crt[at]);
                plain_sum += Luminance(plain[at]);
            }
            (middle ? crt_middle : crt_gap) += crt_sum;
            (middle ? plain_middle : plain_gap) += plain_sum;
        }
        ASSERT_GT(crt_middle, 0);
        ASSERT_GT(plain_middle, 0);
        const double crt_ratio = crt_gap / crt_middle;
        const double plain_ratio = plain_gap / plain_middle;
        EXPECT_LE(crt_ratio, 0.8 * plain_ratio) << crt_ratio << " against " << plain_ratio;
    }
}

TEST_F(CrtOfShowFrames, AsBrightAsThePlainPicture)
{
    ASSERT_NE(frames_, nullptr);
    for (const Frame& frame : *frames_) {
        SCOPED_TRACE(frame.name);
        const double plain = MeanLuminance(Plain(frame.raster, 400));
        const double crt = MeanLuminance(Crt(frame.raster, 400, CrtShape::Flat));
        EXPECT_NEAR(crt / plain, 1.0, 0.10) << crt << " against " << plain;
    }
}

// The picture of `before` brought up to `after` by the rows [first, last)
// is the picture of `after` drawn whole.
void RedrawsTheBand(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                    int width, int height, CrtShape shape, int first, int last)
{
    CrtRenderer crt(kRasterWidth, 400, width, height, shape);
    std::vector<uint32_t> out(static_cast<std::size_t>(width) * height);
    crt.Render(before.data(), out.data());
    const std::vector<uint32_t> old = out;
    const RowSpan span = crt.RenderRows(after.data(), out.data(), first, last);
    EXPECT_EQ(out, Crt(after, 400, shape, width, height));
    // Only a band was redrawn, and it covers every row that changed.
    EXPECT_LT(span.last - span.first, height / 2);
    for (int y = 0; y < height; ++y) {
        const bool same = std::equal(old.begin() + y * width, old.begin() + (y + 1) * width,
                                     out.begin() + y * width);
        if (!same) {
            ASSERT_GE(y, span.first);
            ASSERT_LT(y, span.last);
        }
    }
    // Drawn again with nothing changed, nothing is rewritten.
    const RowSpan again = crt.RenderRows(after.data(), out.data(), 0, 400);
    EXPECT_EQ(again.first, again.last);
}

// A picture brought up to date by its changed rows is the picture of the new
// frame drawn whole, flat and curved: the beams, the glow and the warp reach
// exactly as far as they must.
TEST_F(CrtOfShowFrames, ChangedRowsRedrawTheWholePicture)
{
    ASSERT_NE(frames_, nullptr);
    const std::vector<uint32_t>& before = (*frames_)[1].raster;
    std::vector<uint32_t> after = before;
    // A band of three text rows changes, partly to bright light.
    const std::vector<uint32_t>& plasma = (*frames_)[0].raster;
    const int first = 7 * 16;
    const int last = 10 * 16;
    std::copy(plasma.begin() + first * kRasterWidth, plasma.begin() + last * kRasterWidth,
              after.begin() + first * kRasterWidth);
    // The caller may name more lines than changed (a window names the span
    // from the first changed line to the last): lines that hold what they
    // held are found out and do not widen the redraw.
    struct Claim {
        const char* name;
        int first, last;
    };
    const Claim claims[] = {
        {  "the band", first, last},
        {"every line",     0,  400},
    };
    for (const PictureSize size : kPictureSizes) {
        for (CrtShape shape : {CrtShape::Flat, CrtShape::Curved}) {
            for (const Claim& claim : claims) {
                SCOPED_TRACE(std::to_string(size.width) + " wide, " +
                             (shape == CrtShape::Flat ? "flat, " : "curved, ") + claim.name);
                RedrawsTheBand(before, after, size.width, size.height, shape, claim.first,
                               claim.last);
            }
        }
    }
}

double Hue(double red, double green, double blue)
{
    const double most = std::max({red, green, blue});
    const double least = std::min({red, green, blue});
    const double chroma = most - least;
    double hue = 0;
    if (most == red) {
        hue = std::fmod((green - blue) / chroma, 6.0);
    } else if (most == green) {
        hue = (blue - red) / chroma + 2;
    } else {
        hue = (red - green) / chroma + 4;
    }
    return std::fmod(hue * 60 + 360, 360);
}

// Each colour as a field filling the screen: the middle of the tube, light
// averaged over whole triads and lines, seen through the encoder, keeps the
// colour's hue (and the greys stay grey), flat and curved.
TEST(Crt, PaletteKeepsItsHues)
{
    for (CrtShape shape : {CrtShape::Flat, CrtShape::Curved}) {
        for (std::size_t index = 0; index < 16; ++index) {
            const Rgb colour = kVgaPalette[index];
            SCOPED_TRACE(std::string(shape == CrtShape::Flat ? "flat " : "curved ") +
                         std::to_string(index));
            const uint32_t word = uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
            const std::vector<uint32_t> field(static_cast<std::size_t>(kRasterWidth) * 400, word);
            const std::vector<uint32_t> out = Crt(field, 400, shape);
            double light[3] = {};
            for (int y = kHeight / 2 - 135; y < kHeight / 2 + 135; ++y) {
                for (int x = kWidth / 2 - 180; x < kWidth / 2 + 180; ++x) {
                    const uint32_t pixel =
                        out[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
                    for (int c = 0; c < 3; ++c) {
                        light[c] += SrgbToLinear(static_cast<uint8_t>(pixel >> (16 - 8 * c)));
                    }
                }
            }
            double seen[3];
            for (int c = 0; c < 3; ++c) {
                seen[c] = LinearToSrgbExact(static_cast<float>(light[c] / (270.0 * 360.0)));
            }
            const double most = std::max({seen[0], seen[1], seen[2]});
            const double least = std::min({seen[0], seen[1], seen[2]});
            if (colour.r == colour.g && colour.g == colour.b) {
                EXPECT_LT(most - least, 0.01);
                continue;
            }
            const double expected = Hue(colour.r, colour.g, colour.b);
            double off = std::abs(Hue(seen[0], seen[1], seen[2]) - expected);
            off = std::min(off, 360 - off);
            EXPECT_LE(off, 5.0) << "hue " << Hue(seen[0], seen[1], seen[2]) << " against "
                                << expected;
        }
    }
}

// While it lives, the kernels run in the build named alone, as on a processor
// with no better one.
class OnlyBuild {
  public:
    explicit OnlyBuild(const char* name) { EXPECT_TRUE(crt::UseKernelBuild(name)) << name; }
    ~OnlyBuild() { crt::UseKernelBuild(nullptr); }
    OnlyBuild(const OnlyBuild&) = delete;
    OnlyBuild& operator=(const OnlyBuild&) = delete;
};

// Each build of the kernels against the best one this processor runs:
// a show frame drawn whole, then brought up to another by its changed rows
// (the curved warp worked out row by row, then from its table), flat and
// curved, at twice the raster's width, at widths that blend neighbouring
// pixels (1003 leaves a row's last pixels past any vector's width) and at
// the raster's own. Every build writes the same bytes.
TEST_F(CrtOfShowFrames, EveryBuildOfTheKernelsDrawsTheSameBytes)
{
    ASSERT_NE(frames_, nullptr);
    const std::vector<const char*> builds = crt::KernelBuilds();
    ASSERT_GE(builds.size(), 2u) << "only one build of the kernels runs here";
    for (const PictureSize size : kPictureSizes) {
        for (CrtShape shape : {CrtShape::Flat, CrtShape::Curved}) {
            std::vector<uint32_t> first_whole;
            std::vector<uint32_t> first_redrawn;
            for (const char* name : builds) {
                SCOPED_TRACE(std::to_string(size.width) + " wide, " +
                             (shape == CrtShape::Flat ? "flat, " : "curved, ") + name);
                const OnlyBuild only(name);
                CrtRenderer crt(kRasterWidth, 400, size.width, size.height, shape);
                std::vector<uint32_t> out(static_cast<std::size_t>(size.width) * size.height);
                crt.Render((*frames_)[0].raster.data(), out.data());
                const std::vector<uint32_t> whole = out;
                crt.RenderRows((*frames_)[1].raster.data(), out.data(), 0, 400);
                if (first_whole.empty()) {
                    first_whole = whole;
                    first_redrawn = out;
                    continue;
                }
                using Pair = std::pair<const std::vector<uint32_t>*, const std::vector<uint32_t>*>;
                for (const auto& [picture, expected] : {
                         Pair{&whole,   &first_whole},
                         Pair{  &out, &first_redrawn}
                }) {
                    const auto differs =
                        std::mismatch(picture->begin(), picture->end(), expected->begin());
                    ASSERT_EQ(differs.first, picture->end())
                        << "pixel " << differs.first - picture->begin() << " against "
                        << builds.front() << "'s";
                }
            }
        }
    }
}

// Against the exact curve over light from 0 to full scale: every 61st float
// (all of them take seconds), within the bound the encoder promises. The
// worst lies just above the knee, where the polynomial meets the straight
// line.
TEST(CrtEncoder, FollowsTheExactCurve)
{
    constexpr uint32_t kStride = 61;
    const uint32_t full_scale = std::bit_cast<uint32_t>(1.0F);
    std::vector<float> light;
    for (uint32_t bits = 0; bits <= full_scale; bits += kStride) {
        light.push_back(std::bit_cast<float>(bits));
    }
    light.push_back(1.0F);
    std::vector<double> exact(light.size());
    for (std::size_t i = 0; i < light.size(); ++i) {
        exact[i] = 255.0 * LinearToSrgbExact(light[i]);
    }
    std::vector<uint8_t> first;
    for (const char* name : crt::KernelBuilds()) {
        SCOPED_TRACE(name);
        const OnlyBuild only(name);
        std::vector<uint8_t> steps(light.size());
        EncodeLight(light.data(), steps.data(), light.size());
        if (first.empty()) {
            first = steps;
        }
        const auto differs = std::mismatch(steps.begin(), steps.end(), first.begin());
        EXPECT_EQ(differs.first, steps.end())
            << "at " << light[static_cast<std::size_t>(differs.first - steps.begin())]
            << ", against " << crt::KernelBuilds().front();
        double worst = 0;
        float worst_at = 0;
        for (std::size_t i = 0; i < light.size(); ++i) {
            const double error = std::abs(steps[i] - exact[i]);
            if (error > worst) {
                worst = error;
                worst_at = light[i];
            }
        }
        EXPECT_LE(worst, kFastEncoderError) << "at " << worst_at;
        RecordProperty(std::string("worst_") + name, std::to_string(worst));
        EXPECT_EQ(steps.front(), 0);
        EXPECT_EQ(steps.back(), 255);
    }
}

// Light far past full scale is white, not wrapped round to black on its
// way to a byte; light below nothing is black. The renderer's light peaks at
// about 1.55 (a bright line's beam at its middle).
TEST(CrtEncoder, ClampsLightOutsideFullScale)
{
    struct Case {
        float light;
        uint8_t step;
    };
    const Case cases[] = {
        {                                1.0001F, 255},
        {                                  1.55F, 255},
        {                                   2.0F, 255},
        {                                  14.9F, 255},
        {                                  20.0F, 255},
        {                                   1e6F, 255},
        {      std::numeric_limits<float>::max(), 255},
        { std::numeric_limits<float>::infinity(), 255},
        {                                  -0.0F,   0},
        {                                 -1e-6F,   0},
        {                                  -1.0F,   0},
        {-std::numeric_limits<float>::infinity(),   0},
    };
    for (const char* name : crt::KernelBuilds()) {
        const OnlyBuild only(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.light));
            uint8_t step = 0;
            EncodeLight(&c.light, &step, 1);
            EXPECT_EQ(step, c.step);
        }
    }
    // And as the renderer's own encoder.
    EXPECT_EQ(LinearToSrgbFast(20.0F), 255);
}

// The curved tube: its corners are rounded off to black, its edges' middles
// are still lit, and its middle is as bright as the flat tube's.
// A lit column of the raster lights the picture's columns where the plain
// picture has it, at twice the raster's width (each line's pixel serving
// two of the picture's) and at a width that blends neighbours.
TEST(Crt, LightStaysWhereTheRasterHasIt)
{
    std::vector<uint32_t> source(static_cast<std::size_t>(kRasterWidth) * 400, 0);
    constexpr int kColumn = 300;
    for (int line = 100; line < 300; ++line) {
        source[static_cast<std::size_t>(line) * kRasterWidth + kColumn] = 0x00FFFFFF;
    }
    for (const int width : {kWidth, 1000}) {
        SCOPED_TRACE(std::to_string(width) + " wide");
        const int height = width * 3 / 4;
        const std::vector<uint32_t> out = Crt(source, 400, CrtShape::Flat, width, height);
        double sum = 0;
        double moment = 0;
        for (int y = height * 3 / 8; y < height * 5 / 8; ++y) {
            for (int x = 0; x < width; ++x) {
                const double light = Luminance(out[static_cast<std::size_t>(y) * width + x]);
                sum += light;
                moment += light * (x + 0.5);
            }
        }
        ASSERT_GT(sum, 0);
        const double expected = (kColumn + 0.5) * width / kRasterWidth;
        EXPECT_NEAR(moment / sum, expected, 1.0);
    }
}

TEST(Crt, CurvedTubeHasDarkRoundedCorners)
{
    const std::vector<uint32_t> white(static_cast<std::size_t>(kRasterWidth) * 400, 0xFFFFFF);
    const std::vector<uint32_t> flat = Crt(white, 400, CrtShape::Flat);
    const std::vector<uint32_t> curved = Crt(white, 400, CrtShape::Curved);
    auto at = [](const std::vector<uint32_t>& p, int x, int y) {
        return p[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
    };
    for (auto [x, y] : {
             std::pair{         0,           0},
             std::pair{kWidth - 1,           0},
             std::pair{         0, kHeight - 1},
             std::pair{kWidth - 1, kHeight - 1},
             std::pair{        20,          20}
    }) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(at(curved, x, y), 0u);
        EXPECT_NE(at(flat, x, y), 0u);
    }
    double edge = 0;
    for (int y = kHeight / 2 - 8; y < kHeight / 2 + 8; ++y) {
        edge += Luminance(at(curved, 4, y));
    }
    EXPECT_GT(edge / 16, 0.1);
    double flat_middle = 0, curved_middle = 0;
    for (int y = kHeight / 2 - 27; y < kHeight / 2 + 27; ++y) {
        for (int x = kWidth / 2 - 30; x < kWidth / 2 + 30; ++x) {
            flat_middle += Luminance(at(flat, x, y));
            curved_middle += Luminance(at(curved, x, y));
        }
    }
    EXPECT_NEAR(curved_middle / flat_middle, 1.0, 0.05);
}

} // namespace
} // namespace textdemo
