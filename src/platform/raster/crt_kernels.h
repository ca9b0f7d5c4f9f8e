#pragma once

// The tube's inner loops, each written once over a vector of any width and
// built for every kind of x86 processor the vector library knows, the best
// this one runs chosen at the first call. Every lane takes the same IEEE operations in the same
// order, none fused, none approximate, so the picture is the same bytes whichever build runs: a
// lane does not know how wide its vector is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace textdemo::crt {

// The encoder, a polynomial in sqrt(light) above its knee, a straight line
// below it: its coefficients, fitted when the program starts.
inline constexpr float kEncoderKnee = 0.0031308F;
struct EncoderCurve {
    std::array<float, 6> c{};
};
const EncoderCurve& Encoder();

// (1 - u)^kVignette for u in [0, 1] at kVignetteSteps + 1 points (and one
// more, for the last step's right end).
inline constexpr int kVignetteSteps = 4096;
const std::array<float, kVignetteSteps + 2>& VignetteTable();

// The composing works in groups of eight pixels, black ones skipped whole.
inline constexpr int kGroup = 8;
// The most floats a kernel loads at once: what the flat picture of the curved
// tube is padded by.
inline constexpr int kMostLanes = 16;
// The glow's share of the light.
inline constexpr float kGlow = 0.10F;

// One output row's inputs, each of the three planes `plane` floats after the
// last.
struct ComposeInputs {
    const float* above;
    const float* below;
    const float* beam_above; // four coefficients, the gain included
    const float* beam_below;
    const float* mask;
    const float* glow_above;
    const float* glow_below;
    float glow_weight_below;
    std::size_t plane;      // of the mask and the glow: the output's width
    std::size_t line_plane; // of the lines
    int halving;            // 1: the lines at half the output's width
};

// The row straight to words; `lit` says for each group of output pixels
// whether any light reaches it (those with none are black).
void ComposeEncodeRow(const ComposeInputs& in, const uint8_t* lit, uint32_t* out, int width);
// The row as three planes of light, `in.plane` floats apart, clamped to
// between black and full scale: for the curved tube's warp to read.
void ComposeLightRow(const ComposeInputs& in, float* light, int width);

// `count` values of light to steps.
void EncodeSteps(const float* light, uint8_t* steps, std::size_t count);

// The curved tube's geometry, in output pixels.
struct WarpGeometry {
    float width = 0;
    float height = 0;
    float aspect = 0;
    float pixels_per_unit = 0; // output rows per unit of the coordinates below
    float barrel = 0;          // how far the middle bulges
    float corner_radius = 0;   // a share of the picture's height
};

// Where a row of the curved picture reads the flat one, `across` giving each
// column from -1 to 1 and q the row: for each pixel the red of the flat
// pixel up and left of the sample (rows `stride` floats apart; -1: outside
// the tube), how far across and down from it, and the shade. Returns the
// first and last flat rows read (first > last: none).
std::pair<int, int> WarpRow(const WarpGeometry& g, const float* across, float q, int32_t* at,
                            float* fraction_across, float* fraction_down, float* shade, int width,
                            int stride);

// A row of the curved picture from the flat one (rows of three planes, each
// `width` floats, the last row followed by kMostLanes floats of padding):
// each pixel a blend of four, shaded and encoded.
void WarpEncodeRow(const float* flat, const int32_t* at, const float* across, const float* down,
                   const float* shade, uint32_t* out, int width);

// Each kernel as built for one kind of processor.
struct Kernels {
    void (*compose_encode_row)(const ComposeInputs&, const uint8_t*, uint32_t*, int);
    void (*compose_light_row)(const ComposeInputs&, float*, int);
    void (*encode_steps)(const float*, uint8_t*, std::size_t);
    std::pair<int, int> (*warp_row)(const WarpGeometry&, const float*, float, int32_t*, float*,
                                    float*, float*, int, int);
    void (*warp_encode_row)(const float*, const int32_t*, const float*, const float*, const float*,
                            uint32_t*, int);
};

// The builds this processor runs, best first, by name; the functions above
// run the best. For the tests: UseKernelBuild(name) makes them run that
// build instead (false: there is none of that name here), nullptr the best
// again.
std::vector<const char*> KernelBuilds();
bool UseKernelBuild(const char* name);

} // namespace textdemo::crt
