#include "platform/raster/crt.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace textdemo {

namespace {

// The tube, in units of the distance between two lines of the raster. A
// line's spot is a Gaussian whose width grows with the beam's current: thin
// where the line is dark, so that the gaps between lines stay dark, wider
// where it is bright, so that bright text blooms. Its energy stays the same
// whatever its width (a thin spot is the brighter at its middle).
constexpr double kSpotDark = 0.20;
constexpr double kSpotBright = 0.27;
// Across a line the spot spreads a little into the neighbouring pixels.
constexpr float kSoften = 0.10F;
// The aperture grille: in each column of three, two colours pass this much
// less light than the third. Faint, and the same on average for every
// colour, so that colours keep their hue.
constexpr float kGrille = 0.15F;
// The share of the light that the glass spreads around (halation), and how
// far: the raster is averaged in blocks of kGlowBlock pixels, blurred with a
// Gaussian of kGlowSpread blocks.
constexpr float kGlow = 0.10F;
constexpr int kGlowBlock = 4;
constexpr double kGlowSpread = 1.5;
constexpr int kGlowReach = 4;
// The curved tube: barrel distortion, the corners' radius (a share of the
// picture's height) and how far the vignette darkens the edges.
constexpr double kBarrel = 0.045;
constexpr double kCornerRadius = 0.06;
constexpr double kVignette = 0.15;

constexpr double kPi = 3.14159265358979323846;

double ExactLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Least squares of f(t) over [from, 1] by c1 t + c2 t^2 + ... + cN t^N, or
// with `constant`, c1 + c2 t + ... + cN t^(N-1).
template <std::size_t N, typename F>
std::array<double, N> FitPowers(F f, int samples, double from = 0.0, bool constant = false)
{
    std::array<std::array<double, N + 1>, N> normal{};
    for (int k = 0; k <= samples; ++k) {
        const double t = from + (1.0 - from) * k / samples;
        const double value = f(t);
        std::array<double, N> powers{};
        double power = constant ? 1.0 : t;
        for (std::size_t i = 0; i < N; ++i) {
            powers[i] = power;
            power *= t;
        }
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j) {
                normal[i][j] += powers[i] * powers[j];
            }
            normal[i][N] += powers[i] * value;
        }
    }
    // Gaussian elimination with partial pivoting; the systems are small.
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row) {
            if (std::abs(normal[row][col]) > std::abs(normal[pivot][col])) {
                pivot = row;
            }
        }
        std::swap(normal[col], normal[pivot]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double factor = normal[row][col] / normal[col][col];
            for (std::size_t k = col; k <= N; ++k) {
                normal[row][k] -= factor * normal[col][k];
            }
        }
    }
    std::array<double, N> c{};
    for (std::size_t i = N; i-- > 0;) {
        double sum = normal[i][N];
        for (std::size_t j = i + 1; j < N; ++j) {
            sum -= normal[i][j] * c[j];
        }
        c[i] = sum / normal[i][i];
    }
    return c;
}

// The encoder as a polynomial in sqrt(linear): the curve is close to a
// square root, so five terms follow it to a fraction of a step. Below its
// knee it is a straight line.
constexpr float kEncoderKnee = 0.0031308F;
struct EncoderCurve {
    float c[6];
};

EncoderCurve MakeEncoderCurve()
{
    const auto fit = FitPowers<6>(
        [](double t) { return static_cast<double>(LinearToSrgbExact(static_cast<float>(t * t))); },
        4096, std::sqrt(static_cast<double>(kEncoderKnee)), true);
    EncoderCurve curve{};
    for (std::size_t i = 0; i < 6; ++i) {
        curve.c[i] = static_cast<float>(fit[i] * 255.0);
    }
    return curve;
}

const EncoderCurve kEncoder = MakeEncoderCurve();

std::array<float, 256> MakeDecodeTable()
{
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = static_cast<float>(ExactLinear(i / 255.0));
    }
    return table;
}

const std::array<float, 256> kDecode = MakeDecodeTable();

// The hot loops are built twice, for the processors of the last decade
// (AVX2, FMA) and for any x86-64, and the loader picks one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(__SANITIZE_ADDRESS__)
#define TEXTDEMO_WIDE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TEXTDEMO_WIDE
#endif

// Branch-free, in 32-bit signed arithmetic, so that the loops over a row
// vectorise.
inline int32_t EncodeOne(float linear, const EncoderCurve& curve)
{
    const float t = std::sqrt(std::max(linear, 0.0F));
    const float curved =
        curve.c[0] +
        t * (curve.c[1] + t * (curve.c[2] + t * (curve.c[3] + t * (curve.c[4] + t * curve.c[5]))));
    const float s = linear < kEncoderKnee ? linear * (12.92F * 255.0F) : curved;
    return static_cast<int32_t>(std::min(std::max(s + 0.5F, 0.0F), 255.0F));
}

// One colour plane of an output row: the two beams, the grille, the glow.
TEXTDEMO_WIDE void ComposePlane(const float* __restrict above, const float* __restrict below,
                                const float* beam_above, const float* beam_below,
                                const float* __restrict mask, const float* __restrict glow_above,
                                const float* __restrict glow_below, float glow_weight_below,
                                float* __restrict out, int width)
{
    const float a1 = beam_above[0], a2 = beam_above[1], a3 = beam_above[2], a4 = beam_above[3];
    const float b1 = beam_below[0], b2 = beam_below[1], b3 = beam_below[2], b4 = beam_below[3];
    const float wa = kGlow * (1.0F - glow_weight_below);
    const float wb = kGlow * glow_weight_below;
    for (int x = 0; x < width; ++x) {
        const float i = above[x];
        const float j = below[x];
        const float beam =
            i * (a1 + i * (a2 + i * (a3 + i * a4))) + j * (b1 + j * (b2 + j * (b3 + j * b4)));
        const float light = beam * mask[x] + glow_above[x] * wa + glow_below[x] * wb;
        out[x] = std::min(light, 1.0F);
    }
}

TEXTDEMO_WIDE void EncodePlanes(const float* __restrict red, const float* __restrict green,
                                const float* __restrict blue, uint32_t* __restrict out, int width,
                                EncoderCurve curve)
{
    for (int x = 0; x < width; ++x) {
        out[x] = static_cast<uint32_t>(EncodeOne(red[x], curve) << 16 |
                                       EncodeOne(green[x], curve) << 8 | EncodeOne(blue[x], curve));
    }
}

// A row widened: each output pixel between two neighbouring input pixels.
TEXTDEMO_WIDE void Widen(const float* __restrict in, const int* __restrict first,
                         const float* __restrict weight, float* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const float left = in[first[x]];
        const float right = in[first[x] + 1];
        out[x] = left + (right - left) * weight[x];
    }
}

} // namespace

float SrgbToLinear(uint8_t value)
{
    return kDecode[value];
}

float LinearToSrgbExact(float linear)
{
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    return static_cast<float>(l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

uint8_t LinearToSrgbFast(float linear)
{
    return static_cast<uint8_t>(EncodeOne(std::min(linear, 1.0F), kEncoder));
}

CrtRenderer::CrtRenderer(int source_width, int source_height, int width, int height, CrtShape shape)
    : source_width_(source_width), source_height_(source_height), width_(width), height_(height),
      shape_(shape)
{
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Across, "sharp bilinear": the blend between two source pixels is
    // confined to the output pixel where they meet, so columns stay crisp at
    // any width, the spot's own spread aside.
    const double scale = static_cast<double>(width) / source_width;
    column_first_.resize(w);
    column_weight_.resize(w);
    for (int x = 0; x < width; ++x) {
        const double u = (x + 0.5) / scale - 0.5;
        const double base = std::floor(u);
        double fraction = std::clamp((u - base - 0.5) * std::max(scale, 1.0) + 0.5, 0.0, 1.0);
        int first = static_cast<int>(base);
        if (first < 0) {
            first = 0;
            fraction = 0;
        } else if (first >= source_width - 1) {
            first = source_width - 2;
            fraction = 1;
        }
        column_first_[static_cast<std::size_t>(x)] = std::max(first, 0);
        column_weight_[static_cast<std::size_t>(x)] = static_cast<float>(fraction);
    }
    lines_.assign(static_cast<std::size_t>(source_height + 1) * 3 * w, 0.0F); // last: black
    decoded_.resize(static_cast<std::size_t>(source_width) * 3);
    row_light_.resize(3 * w);

    const double spot_area = kSpotBright * std::sqrt(2 * kPi);
    const double grille_mean = (1.0 + 2.0 * (1.0 - kGrille)) / 3.0;
    const auto gain = static_cast<float>((1.0 - kGlow) / (spot_area * grille_mean));
    mask_.resize(3 * w);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t x = 0; x < w; ++x) {
            mask_[c * w + x] = gain * (x % 3 == c ? 1.0F : 1.0F - kGrille);
        }
    }

    glow_columns_ = (source_width + kGlowBlock - 1) / kGlowBlock;
    glow_rows_ = (source_height + kGlowBlock - 1) / kGlowBlock;
    const auto glow_cells = static_cast<std::size_t>(glow_rows_) * 3 * glow_columns_;
    blocks_.assign(glow_cells, 0.0F);
    blocks_across_.assign(glow_cells, 0.0F);
    glow_.assign(static_cast<std::size_t>(glow_rows_) * 3 * w, 0.0F);
    // Each plane of a blurred row has one black column more, for the last
    // output pixels' right neighbour.
    glow_blur_.assign(static_cast<std::size_t>(glow_columns_ + 1) * 3, 0.0F);
    glow_first_.resize(w);
    glow_weight_.resize(w);
    const double glow_scale = static_cast<double>(source_width) / kGlowBlock / width;
    for (std::size_t x = 0; x < w; ++x) {
        const double g = std::clamp((static_cast<double>(x) + 0.5) * glow_scale - 0.5, 0.0,
                                    static_cast<double>(glow_columns_ - 1));
        glow_first_[x] = static_cast<int>(g);
        glow_weight_[x] = static_cast<float>(g - std::floor(g));
    }
    BuildBeams();
    if (shape_ == CrtShape::Curved) {
        flat_.assign(3 * w * h, 0.0F);
        BuildWarp();
    }
}

void CrtRenderer::BuildBeams()
{
    // Each output row averages the spot over its own height (eight samples),
    // so that the lines' light is all counted however few rows a line has.
    const double row_height = static_cast<double>(source_height_) / height_;
    auto spot = [row_height](double distance, double intensity) {
        const double sigma = kSpotDark + (kSpotBright - kSpotDark) * std::sqrt(intensity);
        double sum = 0;
        for (int k = 0; k < 8; ++k) {
            const double d = distance + ((k + 0.5) / 8 - 0.5) * row_height;
            sum += std::exp(-0.5 * (d / sigma) * (d / sigma));
        }
        return sum / 8 * (kSpotBright / sigma);
    };
    rows_.resize(static_cast<std::size_t>(height_));
    const double glow_scale = static_cast<double>(source_height_) / kGlowBlock / height_;
    for (int y = 0; y < height_; ++y) {
        RowTaps& taps = rows_[static_cast<std::size_t>(y)];
        const double v = (y + 0.5) * row_height - 0.5;
        const double above = std::floor(v);
        const double distance = v - above;
        taps.above = static_cast<int>(above);
        taps.below = taps.above + 1;
        const auto fit_above = FitPowers<4>([&](double i) { return i * spot(distance, i); }, 32);
        const auto fit_below =
            FitPowers<4>([&](double i) { return i * spot(1.0 - distance, i); }, 32);
        for (std::size_t k = 0; k < 4; ++k) {
            taps.beam_above.c[k] = static_cast<float>(fit_above[k]);
            taps.beam_below.c[k] = static_cast<float>(fit_below[k]);
        }
        // Lines beyond the raster are black.
        if (taps.above < 0) {
            taps.above = source_height_;
        }
        if (taps.below >= source_height_) {
            taps.below = source_height_;
        }
        const double g =
            std::clamp((y + 0.5) * glow_scale - 0.5, 0.0, static_cast<double>(glow_rows_ - 1));
        taps.glow_above = static_cast<int>(std::floor(g));
        taps.glow_below = std::min(taps.glow_above + 1, glow_rows_ - 1);
        taps.glow_weight_below = static_cast<float>(g - taps.glow_above);
    }
}

void CrtRenderer::BuildWarp()
{
    const auto w = static_cast<std::size_t>(width_);
    warp_.resize(w * static_cast<std::size_t>(height_));
    warp_first_row_.assign(static_cast<std::size_t>(height_), height_);
    warp_last_row_.assign(static_cast<std::size_t>(height_), -1);
    const double aspect = static_cast<double>(width_) / height_;
    const double pixel = 2.0 / height_; // one output row in the coordinates below
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            Warp& warp = warp_[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
            // The screen from -1 to 1 both ways; the middle of each edge
            // stays where it was and the corners are drawn in.
            const double p = 2.0 * (x + 0.5) / width_ - 1.0;
            const double q = 2.0 * (y + 0.5) / height_ - 1.0;
            const double bulge = (1.0 + kBarrel * (p * p + q * q)) / (1.0 + kBarrel);
            const double pp = p * bulge;
            const double qq = q * bulge;
            if (std::abs(pp) >= 1.0 || std::abs(qq) >= 1.0) {
                continue;
            }
            // The tube's rounded corners, with an edge a pixel soft.
            const double cx = std::max(0.0, (std::abs(pp) - 1.0) * aspect + kCornerRadius);
            const double cy = std::max(0.0, std::abs(qq) - 1.0 + kCornerRadius);
            const double outside = std::hypot(cx, cy) - kCornerRadius;
            const double corner = std::clamp(0.5 - outside / pixel, 0.0, 1.0);
            const double vignette = std::pow((1.0 - pp * pp) * (1.0 - qq * qq), kVignette);
            const double sx = std::clamp((pp + 1.0) / 2.0 * width_ - 0.5, 0.0, width_ - 1.001);
            const double sy = std::clamp((qq + 1.0) / 2.0 * height_ - 0.5, 0.0, height_ - 1.001);
            const int ix = static_cast<int>(sx);
            const int iy = static_cast<int>(sy);
            warp.at = iy * 3 * width_ + ix;
            warp.across = static_cast<float>(sx - ix);
            warp.down = static_cast<float>(sy - iy);
            warp.shade = static_cast<float>(corner * vignette);
            auto& first = warp_first_row_[static_cast<std::size_t>(y)];
            auto& last = warp_last_row_[static_cast<std::size_t>(y)];
            first = std::min(first, iy);
            last = std::max(last, iy + 1);
        }
    }
}

void CrtRenderer::DecodeLine(const uint32_t* source_row, int line)
{
    const auto sw = static_cast<std::size_t>(source_width_);
    float* planes = decoded_.data();
    // Decoded, then softened across by the spot's own spread.
    for (std::size_t c = 0; c < 3; ++c) {
        const unsigned shift = 16 - 8 * static_cast<unsigned>(c);
        float* plane = planes + c * sw;
        for (std::size_t x = 0; x < sw; ++x) {
            plane[x] = kDecode[(source_row[x] >> shift) & 0xFF];
        }
        float previous = plane[0];
        for (std::size_t x = 0; x < sw; ++x) {
            const float here = plane[x];
            const float next = x + 1 < sw ? plane[x + 1] : here;
            plane[x] = here * (1.0F - 2.0F * kSoften) + (previous + next) * kSoften;
            previous = here;
        }
    }
    const auto w = static_cast<std::size_t>(width_);
    float* out = lines_.data() + static_cast<std::size_t>(line) * 3 * w;
    for (std::size_t c = 0; c < 3; ++c) {
        Widen(planes + c * sw, column_first_.data(), column_weight_.data(), out + c * w, width_);
    }
}

void CrtRenderer::DecodeBlocks(const uint32_t* source, int block_row)
{
    const auto columns = static_cast<std::size_t>(glow_columns_);
    float* out = blocks_.data() + static_cast<std::size_t>(block_row) * 3 * columns;
    std::fill(out, out + 3 * columns, 0.0F);
    const int top = block_row * kGlowBlock;
    const int bottom = std::min(top + kGlowBlock, source_height_);
    for (int y = top; y < bottom; ++y) {
        const uint32_t* row = source + static_cast<std::size_t>(y) * source_width_;
        for (int x = 0; x < source_width_; ++x) {
            const uint32_t word = row[x];
            const auto block = static_cast<std::size_t>(x / kGlowBlock);
            out[block] += kDecode[(word >> 16) & 0xFF];
            out[columns + block] += kDecode[(word >> 8) & 0xFF];
            out[2 * columns + block] += kDecode[word & 0xFF];
        }
    }
    for (std::size_t i = 0; i < 3 * columns; ++i) {
        out[i] *= 1.0F / (kGlowBlock * kGlowBlock);
    }
    // Blurred across at once; down, when every row it needs is known.
    static const std::array<float, 2 * kGlowReach + 1> kernel = [] {
        std::array<float, 2 * kGlowReach + 1> k{};
        double sum = 0;
        for (int i = -kGlowReach; i <= kGlowReach; ++i) {
            sum += std::exp(-0.5 * i * i / (kGlowSpread * kGlowSpread));
        }
        for (int i = -kGlowReach; i <= kGlowReach; ++i) {
            k[static_cast<std::size_t>(i + kGlowReach)] =
                static_cast<float>(std::exp(-0.5 * i * i / (kGlowSpread * kGlowSpread)) / sum);
        }
        return k;
    }();
    float* across = blocks_across_.data() + static_cast<std::size_t>(block_row) * 3 * columns;
    for (std::size_t c = 0; c < 3; ++c) {
        for (int x = 0; x < glow_columns_; ++x) {
            float sum = 0;
            for (int i = -kGlowReach; i <= kGlowReach; ++i) {
                const int at = x + i;
                if (at >= 0 && at < glow_columns_) {
                    sum += kernel[static_cast<std::size_t>(i + kGlowReach)] *
                           out[c * columns + static_cast<std::size_t>(at)];
                }
            }
            across[c * columns + static_cast<std::size_t>(x)] = sum;
        }
    }
}

void CrtRenderer::BlurGlowRow(int glow_row)
{
    const auto columns = static_cast<std::size_t>(glow_columns_);
    std::fill(glow_blur_.begin(), glow_blur_.end(), 0.0F);
    double total = 0;
    for (int i = -kGlowReach; i <= kGlowReach; ++i) {
        total += std::exp(-0.5 * i * i / (kGlowSpread * kGlowSpread));
    }
    for (int i = -kGlowReach; i <= kGlowReach; ++i) {
        const int at = glow_row + i;
        if (at < 0 || at >= glow_rows_) {
            continue;
        }
        const auto weight =
            static_cast<float>(std::exp(-0.5 * i * i / (kGlowSpread * kGlowSpread)) / total);
        const float* row = blocks_across_.data() + static_cast<std::size_t>(at) * 3 * columns;
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t k = 0; k < columns; ++k) {
                glow_blur_[c * (columns + 1) + k] += weight * row[c * columns + k];
            }
        }
    }
    // Widened to the output's width, linearly.
    const auto w = static_cast<std::size_t>(width_);
    float* out = glow_.data() + static_cast<std::size_t>(glow_row) * 3 * w;
    for (std::size_t c = 0; c < 3; ++c) {
        Widen(glow_blur_.data() + c * (columns + 1), glow_first_.data(), glow_weight_.data(),
              out + c * w, width_);
    }
}

void CrtRenderer::ComposeRow(int y, float* red, float* green, float* blue)
{
    const RowTaps& taps = rows_[static_cast<std::size_t>(y)];
    const auto w = static_cast<std::size_t>(width_);
    const float* above = lines_.data() + static_cast<std::size_t>(taps.above) * 3 * w;
    const float* below = lines_.data() + static_cast<std::size_t>(taps.below) * 3 * w;
    const float* glow_above = glow_.data() + static_cast<std::size_t>(taps.glow_above) * 3 * w;
    const float* glow_below = glow_.data() + static_cast<std::size_t>(taps.glow_below) * 3 * w;
    float* planes[3] = {red, green, blue};
    for (std::size_t c = 0; c < 3; ++c) {
        ComposePlane(above + c * w, below + c * w, taps.beam_above.c, taps.beam_below.c,
                     mask_.data() + c * w, glow_above + c * w, glow_below + c * w,
                     taps.glow_weight_below, planes[c], width_);
    }
}

void CrtRenderer::EncodeRow(const float* red, const float* green, const float* blue,
                            uint32_t* out) const
{
    EncodePlanes(red, green, blue, out, width_, kEncoder);
}

void CrtRenderer::Render(const uint32_t* source, uint32_t* out, std::size_t out_stride)
{
    primed_ = false;
    RenderRows(source, out, 0, source_height_, out_stride);
}

RowSpan CrtRenderer::RenderRows(const uint32_t* source, uint32_t* out, int first, int last,
                                std::size_t out_stride)
{
    if (!primed_) {
        first = 0;
        last = source_height_;
        primed_ = true;
    }
    first = std::clamp(first, 0, source_height_);
    last = std::clamp(last, first, source_height_);
    if (first == last) {
        return {};
    }
    const std::size_t stride = out_stride != 0 ? out_stride : static_cast<std::size_t>(width_);
    for (int line = first; line < last; ++line) {
        DecodeLine(source + static_cast<std::size_t>(line) * source_width_, line);
    }
    const int block_first = first / kGlowBlock;
    const int block_last = (last + kGlowBlock - 1) / kGlowBlock;
    for (int block = block_first; block < block_last; ++block) {
        DecodeBlocks(source, block);
    }
    const int glow_first = std::max(0, block_first - kGlowReach);
    const int glow_last = std::min(glow_rows_, block_last + kGlowReach);
    for (int row = glow_first; row < glow_last; ++row) {
        BlurGlowRow(row);
    }
    // The output rows that see a changed line or a changed glow row.
    int out_first = height_;
    int out_last = 0;
    for (int y = 0; y < height_; ++y) {
        const RowTaps& taps = rows_[static_cast<std::size_t>(y)];
        const bool line_changed = (taps.above >= first && taps.above < last) ||
                                  (taps.below >= first && taps.below < last);
        const bool glow_changed = (taps.glow_above >= glow_first && taps.glow_above < glow_last) ||
                                  (taps.glow_below >= glow_first && taps.glow_below < glow_last);
        if (line_changed || glow_changed) {
            out_first = std::min(out_first, y);
            out_last = std::max(out_last, y + 1);
        }
    }
    if (out_first >= out_last) {
        return {};
    }
    if (shape_ == CrtShape::Flat) {
        return ComposeRows(out_first, out_last, out, stride);
    }
    const RowSpan flat = ComposeRows(out_first, out_last, nullptr, 0);
    return WarpRows(flat, out, stride);
}

RowSpan CrtRenderer::ComposeRows(int first, int last, uint32_t* out, std::size_t stride)
{
    const auto w = static_cast<std::size_t>(width_);
    for (int y = first; y < last; ++y) {
        if (out == nullptr) {
            float* red = flat_.data() + static_cast<std::size_t>(y) * 3 * w;
            ComposeRow(y, red, red + w, red + 2 * w);
            continue;
        }
        float* red = row_light_.data();
        ComposeRow(y, red, red + w, red + 2 * w);
        EncodeRow(red, red + w, red + 2 * w, out + static_cast<std::size_t>(y) * stride);
    }
    return {first, last};
}

RowSpan CrtRenderer::WarpRows(RowSpan flat, uint32_t* out, std::size_t stride)
{
    const auto w = static_cast<std::size_t>(width_);
    int first = height_;
    int last = 0;
    for (int y = 0; y < height_; ++y) {
        const int reads_first = warp_first_row_[static_cast<std::size_t>(y)];
        const int reads_last = warp_last_row_[static_cast<std::size_t>(y)];
        if (reads_first <= reads_last && reads_first < flat.last && reads_last >= flat.first) {
            first = std::min(first, y);
            last = std::max(last, y + 1);
        }
    }
    // Rows wholly outside the tube are black; the first full draw paints them.
    if (flat.first == 0 && flat.last == height_) {
        first = 0;
        last = height_;
    }
    float* red = row_light_.data();
    float* planes[3] = {red, red + w, red + 2 * w};
    for (int y = first; y < last; ++y) {
        const Warp* warp = warp_.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t c = 0; c < 3; ++c) {
            // The flat picture keeps a row's three planes together: plane c
            // of a row starts c * width after its first.
            const float* plane = flat_.data() + c * w;
            float* target = planes[c];
            for (std::size_t x = 0; x < w; ++x) {
                const Warp& at = warp[x];
                if (at.at < 0) {
                    target[x] = 0;
                    continue;
                }
                const float* top = plane + at.at;
                const float* bottom = top + 3 * w;
                const float upper = top[0] + (top[1] - top[0]) * at.across;
                const float lower = bottom[0] + (bottom[1] - bottom[0]) * at.across;
                target[x] = (upper + (lower - upper) * at.down) * at.shade;
            }
        }
        EncodeRow(planes[0], planes[1], planes[2], out + static_cast<std::size_t>(y) * stride);
    }
    if (first >= last) {
        return {};
    }
    return {first, last};
}

} // namespace textdemo
