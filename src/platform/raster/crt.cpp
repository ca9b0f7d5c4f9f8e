#include "platform/raster/crt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/raster/crt_kernels.h"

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
using crt::kGlow;
constexpr int kGlowBlock = 4;
constexpr double kGlowSpread = 1.5;
constexpr int kGlowReach = 4;
// The curved tube: barrel distortion, the corners' radius (a share of the
// picture's height) and how far the vignette darkens the edges.
constexpr double kBarrel = 0.045;
constexpr double kCornerRadius = 0.06;
constexpr double kVignette = 0.15;

constexpr double kPi = 3.14159265358979323846;

// Glow this faint, with no beam beside it, encodes to black: light under
// half the first step of the encoder's straight part.
constexpr float kGlowDark = 0.9F * 0.5F / (12.92F * 255.0F) / kGlow;
using crt::kGroup;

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
crt::EncoderCurve MakeEncoderCurve()
{
    const auto fit = FitPowers<6>(
        [](double t) { return static_cast<double>(LinearToSrgbExact(static_cast<float>(t * t))); },
        4096, std::sqrt(static_cast<double>(crt::kEncoderKnee)), true);
    crt::EncoderCurve curve{};
    for (std::size_t i = 0; i < 6; ++i) {
        curve.c[i] = static_cast<float>(fit[i] * 255.0);
    }
    return curve;
}

const crt::EncoderCurve kEncoder = MakeEncoderCurve();

// (1 - u)^kVignette for u in [0, 1], linearly between 4096 steps: only the
// outermost fraction of a pixel at the edges, where it falls steeply to
// nothing, is drawn in a little early.
const std::array<float, crt::kVignetteSteps + 2> kVignetteTable = [] {
    std::array<float, crt::kVignetteSteps + 2> table{};
    for (int i = 0; i <= crt::kVignetteSteps; ++i) {
        table[static_cast<std::size_t>(i)] = static_cast<float>(
            std::pow(1.0 - static_cast<double>(i) / crt::kVignetteSteps, kVignette));
    }
    return table;
}();

std::array<float, 256> MakeDecodeTable()
{
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = static_cast<float>(ExactLinear(i / 255.0));
    }
    return table;
}

const std::array<float, 256> kDecode = MakeDecodeTable();

// A row widened: each output pixel between two neighbouring input pixels.
void Widen(const float* __restrict in, const int* __restrict first, const float* __restrict weight,
           float* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const float left = in[first[x]];
        const float right = in[first[x] + 1];
        out[x] = left + (right - left) * weight[x];
    }
}

// The glow's spread, over kGlowReach blocks each way, its weights summing
// to one.
const std::array<float, 2 * kGlowReach + 1> kGlowKernel = [] {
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

// A row of blocks blurred across; `padded` has kGlowReach black blocks
// before and after the row's.
void BlurAcross(const float* __restrict padded, float* __restrict out, int columns)
{
    for (int x = 0; x < columns; ++x) {
        float sum = 0;
        for (int i = 0; i <= 2 * kGlowReach; ++i) {
            sum += kGlowKernel[static_cast<std::size_t>(i)] * padded[x + i];
        }
        out[x] = sum;
    }
}

// Widen for a row that is much the narrower: the output pixels come in runs
// that lie between the same two input pixels, each run's pair read once.
// Each run: the input pixel on its left, its first output pixel and the one
// past its last.
void WidenRuns(const float* __restrict in, const std::array<int, 3>* runs, std::size_t count,
               const float* __restrict weight, float* __restrict out)
{
    for (std::size_t r = 0; r < count; ++r) {
        const auto [from, first, last] = runs[r];
        const float left = in[from];
        const float step = in[from + 1] - left;
        for (int x = first; x < last; ++x) {
            out[x] = left + step * weight[x];
        }
    }
}

// A line softened across: each pixel shares kSoften of its light with each
// neighbour; the ends keep their own in place of the missing one.
void SoftenPlane(const float* __restrict in, float* __restrict out, int width)
{
    if (width == 1) {
        out[0] = in[0];
        return;
    }
    out[0] = in[0] * (1.0F - kSoften) + in[1] * kSoften;
    for (int x = 1; x + 1 < width; ++x) {
        out[x] = in[x] * (1.0F - 2.0F * kSoften) + (in[x - 1] + in[x + 1]) * kSoften;
    }
    out[width - 1] = in[width - 1] * (1.0F - kSoften) + in[width - 2] * kSoften;
}

// A row widened by a whole factor: each input pixel repeated.
void Repeat(const float* __restrict in, float* __restrict out, int in_width, int factor)
{
    if (factor == 2) {
        for (int x = 0; x < in_width; ++x) {
            out[2 * x] = in[x];
            out[2 * x + 1] = in[x];
        }
        return;
    }
    for (int x = 0; x < in_width; ++x) {
        for (int k = 0; k < factor; ++k) {
            out[x * factor + k] = in[x];
        }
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
    uint8_t step = 0;
    EncodeLight(&linear, &step, 1);
    return step;
}

void EncodeLight(const float* linear, uint8_t* steps, std::size_t count)
{
    crt::EncodeSteps(linear, steps, count);
}

const crt::EncoderCurve& crt::Encoder()
{
    return kEncoder;
}

const std::array<float, crt::kVignetteSteps + 2>& crt::VignetteTable()
{
    return kVignetteTable;
}

namespace {

// Across, "sharp bilinear": the blend between two source pixels is confined
// to the output pixel where they meet, so columns stay crisp at any width,
// the spot's own spread aside. Output column x: the source pixel on its left
// and the weight of the one on its right.
std::pair<int, float> ColumnBlend(int x, int source_width, int width)
{
    const double scale = static_cast<double>(width) / source_width;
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
    return {std::max(first, 0), static_cast<float>(fraction)};
}

// A whole scale (720 to 1440 across) blends no two pixels: each is repeated,
// which is cheaper than blending with a weight of 0 or 1. How often, or 0.
int RepeatFactor(int source_width, int width)
{
    if (width % source_width != 0) {
        return 0;
    }
    const int factor = width / source_width;
    for (int x = 0; x < width; ++x) {
        const auto [first, weight] = ColumnBlend(x, source_width, width);
        const int from = first + (weight == 1.0F ? 1 : 0);
        if ((weight != 0.0F && weight != 1.0F) || from != x / factor) {
            return 0;
        }
    }
    return factor;
}

} // namespace

CrtRenderer::Plan CrtRenderer::PlanFor(int source_width, int source_height, int width, int height,
                                       CrtShape shape)
{
    const auto sw = static_cast<std::size_t>(source_width);
    const auto sh = static_cast<std::size_t>(source_height);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    Plan plan;
    plan.repeat = RepeatFactor(source_width, width);
    // Twice as wide, the lines are kept at the source's width, each pixel
    // for two of the output's. One line more, black, for the rows beyond
    // the raster.
    plan.line_width = plan.repeat == 2 ? sw : w;
    plan.lines = (sh + 1) * 3 * plan.line_width;
    plan.kept = sh * sw;
    plan.line_changed = sh + 1;
    plan.columns = w;
    plan.rows = h;
    plan.decoded = 6 * sw;
    plan.groups = (w + kGroup - 1) / kGroup;
    plan.line_lit = (sh + 1) * plan.groups;
    plan.mask = 3 * w;
    plan.glow_columns = (sw + kGlowBlock - 1) / kGlowBlock;
    plan.glow_rows = (sh + kGlowBlock - 1) / kGlowBlock;
    plan.glow_blocks = plan.glow_rows * 3 * plan.glow_columns;
    plan.glow = plan.glow_rows * 3 * w;
    plan.glow_lit = plan.glow_rows * plan.groups;
    plan.line_blocks = sh * 3 * plan.glow_columns;
    // Each plane of a blurred row has one black column more, for the last
    // output pixels' right neighbour.
    plan.glow_blur = (plan.glow_columns + 1) * 3;
    // A run for each glow column at most.
    plan.glow_runs = plan.glow_columns;
    plan.glow_padded = plan.glow_columns + 2 * kGlowReach;
    plan.lit_before = sw + 1;
    if (shape == CrtShape::Curved) {
        // Beyond the last row, room for the warp's loads of a vector.
        plan.flat = 3 * w * h + crt::kMostLanes;
        plan.warp_columns = w;
        // A row of the warp for the first picture, a table of them after.
        plan.warp_row = w;
        plan.warp_table = w * h;
        plan.warp_rows = h;
        plan.changed_before = h + 1;
    }
    return plan;
}

template <typename Each> void CrtRenderer::ForEachBuffer(const Plan& plan, bool tabled, Each each)
{
    const std::size_t warp = tabled ? plan.warp_table : plan.warp_row;
    each(&CrtRenderer::column_first_, plan.columns);
    each(&CrtRenderer::column_weight_, plan.columns);
    each(&CrtRenderer::lines_, plan.lines);
    each(&CrtRenderer::decoded_, plan.decoded);
    each(&CrtRenderer::rows_, plan.rows);
    each(&CrtRenderer::mask_, plan.mask);
    each(&CrtRenderer::blocks_, plan.glow_blocks);
    each(&CrtRenderer::blocks_across_, plan.glow_blocks);
    each(&CrtRenderer::glow_, plan.glow);
    each(&CrtRenderer::glow_blur_, plan.glow_blur);
    each(&CrtRenderer::glow_first_, plan.columns);
    each(&CrtRenderer::glow_weight_, plan.columns);
    each(&CrtRenderer::glow_runs_, plan.glow_runs);
    each(&CrtRenderer::glow_padded_, plan.glow_padded);
    each(&CrtRenderer::line_lit_, plan.line_lit);
    each(&CrtRenderer::glow_lit_, plan.glow_lit);
    each(&CrtRenderer::row_lit_, plan.groups);
    each(&CrtRenderer::lit_before_, plan.lit_before);
    each(&CrtRenderer::group_reads_first_, plan.groups);
    each(&CrtRenderer::group_reads_last_, plan.groups);
    each(&CrtRenderer::glow_reads_first_, plan.groups);
    each(&CrtRenderer::glow_reads_last_, plan.groups);
    each(&CrtRenderer::kept_, plan.kept);
    each(&CrtRenderer::line_changed_, plan.line_changed);
    each(&CrtRenderer::glow_changed_, plan.glow_rows);
    each(&CrtRenderer::row_changed_, plan.rows);
    each(&CrtRenderer::changed_before_, plan.changed_before);
    each(&CrtRenderer::line_blocks_, plan.line_blocks);
    each(&CrtRenderer::flat_, plan.flat);
    each(&CrtRenderer::warp_at_, warp);
    each(&CrtRenderer::warp_across_, warp);
    each(&CrtRenderer::warp_down_, warp);
    each(&CrtRenderer::warp_shade_, warp);
    each(&CrtRenderer::warp_first_row_, plan.warp_rows);
    each(&CrtRenderer::warp_last_row_, plan.warp_rows);
    each(&CrtRenderer::warp_x_, plan.warp_columns);
}

namespace {

template <typename Buffer> constexpr std::size_t ElementBytes()
{
    if constexpr (requires { typename Buffer::value_type; }) {
        return sizeof(typename Buffer::value_type);
    } else {
        return sizeof(typename Buffer::element_type);
    }
}

template <typename T> void Allocate(std::vector<T>& buffer, std::size_t count)
{
    buffer.assign(count, T{});
}

// Left uninitialised: each user writes what it reads.
template <typename T> void Allocate(std::unique_ptr<T[]>& buffer, std::size_t count)
{
    buffer = count != 0 ? std::make_unique_for_overwrite<T[]>(count) : nullptr;
}

} // namespace

uint64_t CrtRenderer::Bytes(int source_width, int source_height, int width, int height,
                            CrtShape shape)
{
    uint64_t bytes = 0;
    ForEachBuffer(PlanFor(source_width, source_height, width, height, shape), true,
                  [&bytes](auto member, std::size_t count) {
                      using Buffer =
                          std::remove_reference_t<decltype(std::declval<CrtRenderer&>().*member)>;
                      bytes += uint64_t{ElementBytes<Buffer>()} * count;
                  });
    return bytes;
}

uint64_t CrtRenderer::HeldBytes() const
{
    uint64_t bytes = 0;
    ForEachBuffer(plan_, warp_tabled_, [this, &bytes](auto member, std::size_t count) {
        const auto& buffer = this->*member;
        using Buffer = std::remove_cvref_t<decltype(buffer)>;
        if constexpr (requires { buffer.capacity(); }) {
            bytes += uint64_t{ElementBytes<Buffer>()} * buffer.capacity();
        } else {
            // An array knows not its length: it was allocated by the plan.
            bytes += buffer != nullptr ? uint64_t{ElementBytes<Buffer>()} * count : 0;
        }
    });
    return bytes;
}

CrtRenderer::CrtRenderer(int source_width, int source_height, int width, int height, CrtShape shape)
    : source_width_(source_width), source_height_(source_height), width_(width), height_(height),
      shape_(shape), plan_(PlanFor(source_width, source_height, width, height, shape))
{
    ForEachBuffer(plan_, false,
                  [this](auto member, std::size_t count) { Allocate(this->*member, count); });
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    for (int x = 0; x < width; ++x) {
        const auto [first, weight] = ColumnBlend(x, source_width, width);
        column_first_[static_cast<std::size_t>(x)] = first;
        column_weight_[static_cast<std::size_t>(x)] = weight;
    }
    repeat_ = plan_.repeat;
    line_width_ = plan_.line_width;
    // The first picture writes every line but the last, which stays black.
    std::fill_n(lines_.get() + static_cast<std::size_t>(source_height) * 3 * line_width_,
                3 * line_width_, 0.0F);
    const std::size_t groups = plan_.groups;

    const double spot_area = kSpotBright * std::sqrt(2 * kPi);
    const double grille_mean = (1.0 + 2.0 * (1.0 - kGrille)) / 3.0;
    const auto gain = static_cast<float>((1.0 - kGlow) / (spot_area * grille_mean));
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t x = 0; x < w; ++x) {
            mask_[c * w + x] = gain * (x % 3 == c ? 1.0F : 1.0F - kGrille);
        }
    }

    glow_columns_ = static_cast<int>(plan_.glow_columns);
    glow_rows_ = static_cast<int>(plan_.glow_rows);
    glow_runs_.clear(); // room kept for every run
    const double glow_scale = static_cast<double>(source_width) / kGlowBlock / width;
    for (std::size_t x = 0; x < w; ++x) {
        const double g = std::clamp((static_cast<double>(x) + 0.5) * glow_scale - 0.5, 0.0,
                                    static_cast<double>(glow_columns_ - 1));
        glow_first_[x] = static_cast<int>(g);
        glow_weight_[x] = static_cast<float>(g - std::floor(g));
        if (glow_runs_.empty() || glow_runs_.back()[0] != glow_first_[x]) {
            glow_runs_.push_back({glow_first_[x], static_cast<int>(x), static_cast<int>(x)});
        }
        glow_runs_.back()[2] = static_cast<int>(x) + 1;
    }
    // The source pixels and glow columns each group of output pixels reads,
    // first and last: to widen, and a pixel each side to soften.
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t first = g * kGroup;
        const std::size_t last = std::min(first + kGroup, w) - 1;
        const int reads_first =
            repeat_ != 0 ? static_cast<int>(first) / repeat_ : column_first_[first];
        const int reads_last =
            repeat_ != 0 ? static_cast<int>(last) / repeat_ : column_first_[last] + 1;
        group_reads_first_[g] = std::max(reads_first - 1, 0);
        group_reads_last_[g] = std::min(reads_last + 1, source_width - 1);
        glow_reads_first_[g] = glow_first_[first];
        glow_reads_last_[g] = glow_first_[last] + 1;
    }
    BuildBeams();
    if (shape_ == CrtShape::Curved) {
        std::fill_n(flat_.get() + 3 * w * h, crt::kMostLanes, 0.0F);
        // Where each output pixel reads is worked out row by row for the
        // first picture (all a snapshot needs), and tabled for the rest.
        for (std::size_t x = 0; x < w; ++x) {
            warp_x_[x] = 2.0F * (static_cast<float>(x) + 0.5F) / static_cast<float>(width) - 1.0F;
        }
        std::fill(warp_first_row_.begin(), warp_first_row_.end(), height);
        std::fill(warp_last_row_.begin(), warp_last_row_.end(), -1);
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
    std::map<long long, std::pair<Beam, Beam>> fits;
    const double glow_scale = static_cast<double>(source_height_) / kGlowBlock / height_;
    for (int y = 0; y < height_; ++y) {
        RowTaps& taps = rows_[static_cast<std::size_t>(y)];
        const double v = (y + 0.5) * row_height - 0.5;
        const double above = std::floor(v);
        const double distance = v - above;
        taps.above = static_cast<int>(above);
        taps.below = taps.above + 1;
        // Rows at the same distance from their lines share their fits: at
        // 400 lines to 1080 rows, 27 rows in ten lines repeat down the picture.
        const auto key = std::llround(distance * 1e9);
        auto fitted = fits.find(key);
        if (fitted == fits.end()) {
            const auto fit_above =
                FitPowers<4>([&](double i) { return i * spot(distance, i); }, 32);
            const auto fit_below =
                FitPowers<4>([&](double i) { return i * spot(1.0 - distance, i); }, 32);
            std::pair<Beam, Beam> beams;
            for (std::size_t k = 0; k < 4; ++k) {
                beams.first.c[k] = static_cast<float>(fit_above[k]);
                beams.second.c[k] = static_cast<float>(fit_below[k]);
            }
            fitted = fits.emplace(key, beams).first;
        }
        taps.beam_above = fitted->second.first;
        taps.beam_below = fitted->second.second;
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

namespace {

crt::WarpGeometry Geometry(int width, int height)
{
    crt::WarpGeometry geometry;
    geometry.width = static_cast<float>(width);
    geometry.height = static_cast<float>(height);
    geometry.aspect = geometry.width / geometry.height;
    geometry.pixels_per_unit = geometry.height / 2.0F;
    geometry.barrel = static_cast<float>(kBarrel);
    geometry.corner_radius = static_cast<float>(kCornerRadius);
    return geometry;
}

} // namespace

std::pair<int, int> CrtRenderer::WarpRowInto(int y, std::size_t at)
{
    const float q = 2.0F * (static_cast<float>(y) + 0.5F) / static_cast<float>(height_) - 1.0F;
    const auto [first, last] =
        crt::WarpRow(Geometry(width_, height_), warp_x_.data(), q, warp_at_.data() + at,
                     warp_across_.data() + at, warp_down_.data() + at, warp_shade_.data() + at,
                     width_, 3 * width_);
    warp_first_row_[static_cast<std::size_t>(y)] = first;
    warp_last_row_[static_cast<std::size_t>(y)] = last;
    return {first, last};
}

void CrtRenderer::BuildWarp()
{
    const auto w = static_cast<std::size_t>(width_);
    const std::size_t n = plan_.warp_table;
    warp_at_.resize(n);
    warp_across_.resize(n);
    warp_down_.resize(n);
    warp_shade_.resize(n);
    for (int y = 0; y < height_; ++y) {
        WarpRowInto(y, static_cast<std::size_t>(y) * w);
    }
    warp_tabled_ = true;
}

void CrtRenderer::DecodeLine(const uint32_t* source_row, int line)
{
    const auto sw = static_cast<std::size_t>(source_width_);
    const auto columns = static_cast<std::size_t>(glow_columns_);
    float* raw = decoded_.data() + 3 * sw;
    float* planes = decoded_.data();
    float* blocks = line_blocks_.data() + static_cast<std::size_t>(line) * 3 * columns;
    // Decoded, counting the lit pixels as it goes (a group of output pixels
    // is black when none of the pixels it reads is lit); summed in the
    // glow's blocks; then softened across by the spot's own spread (into a
    // plane of its own, so that the loop vectorises).
    float* red = raw;
    float* green = raw + sw;
    float* blue = raw + 2 * sw;
    int32_t* lit_before = lit_before_.data();
    lit_before[0] = 0;
    for (std::size_t x = 0; x < sw; ++x) {
        const uint32_t word = source_row[x];
        red[x] = kDecode[(word >> 16) & 0xFF];
        green[x] = kDecode[(word >> 8) & 0xFF];
        blue[x] = kDecode[word & 0xFF];
        lit_before[x + 1] = lit_before[x] + ((word & 0xFFFFFF) != 0 ? 1 : 0);
    }
    const std::size_t groups = row_lit_.size();
    uint8_t* lit = line_lit_.data() + static_cast<std::size_t>(line) * groups;
    for (std::size_t g = 0; g < groups; ++g) {
        lit[g] = lit_before[group_reads_last_[g] + 1] != lit_before[group_reads_first_[g]] ? 1 : 0;
    }
    const std::size_t whole_blocks = sw / kGlowBlock;
    const auto w = static_cast<std::size_t>(width_);
    const bool halved = line_width_ != w;
    float* out = lines_.get() + static_cast<std::size_t>(line) * 3 * line_width_;
    for (std::size_t c = 0; c < 3; ++c) {
        const float* in = raw + c * sw;
        float* block = blocks + c * columns;
        for (std::size_t b = 0; b < whole_blocks; ++b) {
            const float* four = in + b * kGlowBlock;
            block[b] = ((four[0] + four[1]) + four[2]) + four[3];
        }
        if (whole_blocks < columns) {
            float sum = in[whole_blocks * kGlowBlock];
            for (std::size_t x = whole_blocks * kGlowBlock + 1; x < sw; ++x) {
                sum += in[x];
            }
            block[whole_blocks] = sum;
        }
        SoftenPlane(in, halved ? out + c * sw : planes + c * sw, source_width_);
    }
    if (halved) {
        return;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        if (repeat_ != 0) {
            Repeat(planes + c * sw, out + c * w, source_width_, repeat_);
        } else {
            Widen(planes + c * sw, column_first_.data(), column_weight_.data(), out + c * w,
                  width_);
        }
    }
}

void CrtRenderer::DecodeBlocks(int block_row)
{
    const auto columns = static_cast<std::size_t>(glow_columns_);
    float* out = blocks_.data() + static_cast<std::size_t>(block_row) * 3 * columns;
    std::fill(out, out + 3 * columns, 0.0F);
    const int top = block_row * kGlowBlock;
    const int bottom = std::min(top + kGlowBlock, source_height_);
    for (int y = top; y < bottom; ++y) {
        const float* sums = line_blocks_.data() + static_cast<std::size_t>(y) * 3 * columns;
        for (std::size_t i = 0; i < 3 * columns; ++i) {
            out[i] += sums[i];
        }
    }
    for (std::size_t i = 0; i < 3 * columns; ++i) {
        out[i] *= 1.0F / (kGlowBlock * kGlowBlock);
    }
    // Blurred across at once; down, when every row it needs is known. The
    // row is padded with black, so that the loop has no ends to mind.
    float* padded = glow_padded_.data();
    float* across = blocks_across_.data() + static_cast<std::size_t>(block_row) * 3 * columns;
    for (std::size_t c = 0; c < 3; ++c) {
        std::copy(out + c * columns, out + (c + 1) * columns, padded + kGlowReach);
        BlurAcross(padded, across + c * columns, glow_columns_);
    }
}
void CrtRenderer::BlurGlowRow(int glow_row)
{
    const auto columns = static_cast<std::size_t>(glow_columns_);
    std::fill(glow_blur_.begin(), glow_blur_.end(), 0.0F);
    for (int i = -kGlowReach; i <= kGlowReach; ++i) {
        const int at = glow_row + i;
        if (at < 0 || at >= glow_rows_) {
            continue;
        }
        const float weight = kGlowKernel[static_cast<std::size_t>(i + kGlowReach)];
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
        WidenRuns(glow_blur_.data() + c * (columns + 1), glow_runs_.data(), glow_runs_.size(),
                  glow_weight_.data(), out + c * w);
    }
    // Lit where either glow column a group reads is bright enough to show.
    const std::size_t groups = row_lit_.size();
    uint8_t* lit = glow_lit_.data() + static_cast<std::size_t>(glow_row) * groups;
    for (std::size_t g = 0; g < groups; ++g) {
        float most = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const float* plane = glow_blur_.data() + c * (columns + 1);
            for (int k = glow_reads_first_[g]; k <= glow_reads_last_[g]; ++k) {
                most = std::max(most, plane[k]);
            }
        }
        lit[g] = most > kGlowDark ? 1 : 0;
    }
}

void CrtRenderer::ComposeRow(int y, uint32_t* words, float* light)
{
    const RowTaps& taps = rows_[static_cast<std::size_t>(y)];
    const auto w = static_cast<std::size_t>(width_);
    const crt::ComposeInputs in{
        lines_.get() + static_cast<std::size_t>(taps.above) * 3 * line_width_,
        lines_.get() + static_cast<std::size_t>(taps.below) * 3 * line_width_,
        taps.beam_above.c,
        taps.beam_below.c,
        mask_.data(),
        glow_.data() + static_cast<std::size_t>(taps.glow_above) * 3 * w,
        glow_.data() + static_cast<std::size_t>(taps.glow_below) * 3 * w,
        taps.glow_weight_below,
        w,
        line_width_,
        line_width_ != w ? 1 : 0,
    };
    if (words != nullptr) {
        // Black where no line and no glow brings light.
        const std::size_t groups = row_lit_.size();
        const uint8_t* lit_above = line_lit_.data() + static_cast<std::size_t>(taps.above) * groups;
        const uint8_t* lit_below = line_lit_.data() + static_cast<std::size_t>(taps.below) * groups;
        const uint8_t* glow_above =
            glow_lit_.data() + static_cast<std::size_t>(taps.glow_above) * groups;
        const uint8_t* glow_below =
            glow_lit_.data() + static_cast<std::size_t>(taps.glow_below) * groups;
        for (std::size_t g = 0; g < groups; ++g) {
            row_lit_[g] = lit_above[g] | lit_below[g] | glow_above[g] | glow_below[g];
        }
        crt::ComposeEncodeRow(in, row_lit_.data(), words, width_);
        return;
    }
    crt::ComposeLightRow(in, light, width_);
}

void CrtRenderer::Render(const uint32_t* source, uint32_t* out, std::size_t out_stride)
{
    primed_ = false;
    RenderRows(source, out, 0, source_height_, out_stride);
}

RowSpan CrtRenderer::RenderRows(const uint32_t* source, uint32_t* out, int first, int last,
                                std::size_t out_stride)
{
    const bool everything = !primed_;
    if (everything) {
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
    const auto sw = static_cast<std::size_t>(source_width_);
    // A line the caller counts as changed but that holds what it held last
    // time is not worked out again, nor is anything only it reaches: the
    // span between two changes elsewhere often has many such lines.
    std::fill(line_changed_.begin(), line_changed_.end(), 0);
    bool any = false;
    for (int line = first; line < last; ++line) {
        const uint32_t* row = source + static_cast<std::size_t>(line) * sw;
        uint32_t* kept = kept_.data() + static_cast<std::size_t>(line) * sw;
        if (!everything && std::memcmp(row, kept, sw * sizeof(uint32_t)) == 0) {
            continue;
        }
        std::memcpy(kept, row, sw * sizeof(uint32_t));
        line_changed_[static_cast<std::size_t>(line)] = 1;
        any = true;
        DecodeLine(row, line);
    }
    if (!any) {
        return {};
    }
    std::fill(glow_changed_.begin(), glow_changed_.end(), 0);
    for (int block = first / kGlowBlock; block < (last + kGlowBlock - 1) / kGlowBlock; ++block) {
        const int top = block * kGlowBlock;
        const int bottom = std::min(top + kGlowBlock, source_height_);
        if (std::find(line_changed_.begin() + top, line_changed_.begin() + bottom, 1) ==
            line_changed_.begin() + bottom) {
            continue;
        }
        DecodeBlocks(block);
        const int reach_last = std::min(glow_rows_, block + kGlowReach + 1);
        for (int row = std::max(0, block - kGlowReach); row < reach_last; ++row) {
            glow_changed_[static_cast<std::size_t>(row)] = 1;
        }
    }
    for (int row = 0; row < glow_rows_; ++row) {
        if (glow_changed_[static_cast<std::size_t>(row)] != 0) {
            BlurGlowRow(row);
        }
    }
    // The output rows that see a changed line or a changed glow row.
    const bool flat = shape_ == CrtShape::Flat;
    int out_first = height_;
    int out_last = 0;
    for (int y = 0; y < height_; ++y) {
        const RowTaps& taps = rows_[static_cast<std::size_t>(y)];
        const bool changed = line_changed_[static_cast<std::size_t>(taps.above)] != 0 ||
                             line_changed_[static_cast<std::size_t>(taps.below)] != 0 ||
                             glow_changed_[static_cast<std::size_t>(taps.glow_above)] != 0 ||
                             glow_changed_[static_cast<std::size_t>(taps.glow_below)] != 0;
        row_changed_[static_cast<std::size_t>(y)] = changed ? 1 : 0;
        if (!changed) {
            continue;
        }
        out_first = std::min(out_first, y);
        out_last = y + 1;
        if (flat) {
            ComposeRow(y, out + static_cast<std::size_t>(y) * stride, nullptr);
        }
    }
    if (out_first >= out_last) {
        return {};
    }
    if (flat) {
        return {out_first, out_last};
    }
    return WarpRows(everything, out, stride);
}

RowSpan CrtRenderer::WarpRows(bool everything, uint32_t* out, std::size_t stride)
{
    const auto w = static_cast<std::size_t>(width_);
    // The first picture is all drawn, each row's warp worked out as it comes;
    // a second is drawn from the table.
    const bool tabled = !everything || warp_calls_ > 0;
    ++warp_calls_;
    if (tabled && !warp_tabled_) {
        BuildWarp();
    }
    // The flat rows are composed as the warp comes to them, each while the
    // warp's next rows still find it in the cache (the rows it reads only go
    // down the picture, row after row).
    int composed = 0;
    auto compose_through = [&](int row) {
        for (; composed <= row; ++composed) {
            if (row_changed_[static_cast<std::size_t>(composed)] != 0) {
                ComposeRow(composed, nullptr,
                           flat_.get() + static_cast<std::size_t>(composed) * 3 * w);
            }
        }
    };
    // Changed flat rows up to each row, to ask of a range of them at once.
    changed_before_[0] = 0;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height_); ++y) {
        changed_before_[y + 1] = changed_before_[y] + row_changed_[y];
    }
    int first = height_;
    int last = 0;
    for (int y = 0; y < height_; ++y) {
        const std::size_t row = tabled ? static_cast<std::size_t>(y) * w : 0;
        if (!tabled) {
            WarpRowInto(y, row);
        }
        const int reads_first = warp_first_row_[static_cast<std::size_t>(y)];
        const int reads_last = warp_last_row_[static_cast<std::size_t>(y)];
        // Rows wholly outside the tube are black; the first full draw
        // paints them.
        const bool sees_change = reads_first <= reads_last &&
                                 changed_before_[static_cast<std::size_t>(reads_last) + 1] !=
                                     changed_before_[static_cast<std::size_t>(reads_first)];
        if (!everything && !sees_change) {
            continue;
        }
        first = std::min(first, y);
        last = y + 1;
        compose_through(reads_last);
        uint32_t* words = out + static_cast<std::size_t>(y) * stride;
        // The flat picture keeps a row's three planes together: plane c of
        // a row starts c * width after its first.
        crt::WarpEncodeRow(flat_.get(), warp_at_.data() + row, warp_across_.data() + row,
                           warp_down_.data() + row, warp_shade_.data() + row, words, width_);
    }
    // What no row read this time is kept for the next.
    compose_through(height_ - 1);
    if (first >= last) {
        return {};
    }
    return {first, last};
}

} // namespace textdemo
