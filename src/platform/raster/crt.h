#pragma once

// The picture as a VGA monitor's tube drew it: each line of the raster a beam
// of light across the rows of the output, a phosphor grille across its
// columns and a faint glow in the glass, worked out in linear light. Pure:
// any picture of 0x00RRGGBB words in, a picture of the same words out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/raster/picture_shape.h"

namespace textdemo {

// Output rows [first, last) that a call rewrote; empty when first == last.
struct RowSpan {
    int first = 0;
    int last = 0;
};

// Exact sRGB, as the renderer decodes the source and as its fast encoder
// approximates on the way out: byte to linear light and back.
float SrgbToLinear(uint8_t value);
float LinearToSrgbExact(float linear);
// The renderer's own encoder, a polynomial in the square root (it
// vectorises); light past full scale is full scale, below nothing black. It
// writes the same steps on every processor. Measured over every float from 0
// to full scale, it is within kFastEncoderError of 255 times
// LinearToSrgbExact: 0.711 of a step at worst, just above the curve's knee.
// So it is at most a step off the exactly rounded byte (for about one float
// in 300), and not quite monotonic: where a step changes, a float can fall
// back a step from the one below it (9 floats do).
inline constexpr double kFastEncoderError = 0.72;
uint8_t LinearToSrgbFast(float linear);
// `count` values of light to steps by that encoder.
void EncodeLight(const float* linear, uint8_t* steps, std::size_t count);

class CrtRenderer {
  public:
    CrtRenderer(int source_width, int source_height, int width, int height, CrtShape shape);

    // The memory a renderer of these sizes holds once it has drawn twice
    // (the curved tube's warp is tabled then), the heap's own overhead aside.
    static uint64_t Bytes(int source_width, int source_height, int width, int height,
                          CrtShape shape);
    // What this one holds now, from its buffers' capacities.
    uint64_t HeldBytes() const;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // source: source_width x source_height words; out: width x height words,
    // rows out_stride words apart (0: width).
    void Render(const uint32_t* source, uint32_t* out, std::size_t out_stride = 0);
    // Only what source rows [first, last) reach: the beams of those lines,
    // the glow around them and, when curved, the output rows that see them.
    // `out` must hold the previous call's picture (the first call draws it
    // all). Returns the output rows rewritten.
    RowSpan RenderRows(const uint32_t* source, uint32_t* out, int first, int last,
                       std::size_t out_stride = 0);

  private:
    // How many elements each buffer holds, from the sizes alone, and the
    // sizes the drawing derives from them.
    struct Plan {
        int repeat = 0;
        std::size_t line_width = 0;
        std::size_t lines = 0;
        std::size_t kept = 0;
        std::size_t line_changed = 0;
        std::size_t columns = 0;
        std::size_t rows = 0;
        std::size_t decoded = 0;
        std::size_t groups = 0;
        std::size_t line_lit = 0;
        std::size_t mask = 0;
        std::size_t glow_columns = 0;
        std::size_t glow_rows = 0;
        std::size_t glow_blocks = 0;
        std::size_t glow = 0;
        std::size_t glow_lit = 0;
        std::size_t line_blocks = 0;
        std::size_t glow_blur = 0;
        std::size_t glow_runs = 0;
        std::size_t glow_padded = 0;
        std::size_t lit_before = 0;
        // Curved only.
        std::size_t flat = 0;
        std::size_t warp_columns = 0;
        std::size_t warp_row = 0;
        std::size_t warp_table = 0;
        std::size_t warp_rows = 0;
        std::size_t changed_before = 0;
    };
    static Plan PlanFor(int source_width, int source_height, int width, int height, CrtShape shape);
    // Every buffer, as a pointer to its member, with its count in `plan`
    // (the warp's as tabled or not): the one list of them, which the
    // constructor allocates by and Bytes and HeldBytes add up.
    template <typename Each> static void ForEachBuffer(const Plan& plan, bool tabled, Each each);
    // A beam's contribution to one output row as a polynomial in the line's
    // linear intensity I: I (c1 + I (c2 + I (c3 + I c4))), the gain included.
    struct Beam {
        float c[4] = {};
    };
    // One output row's view of the raster: the lines above and below its
    // centre, and the two glow rows it lies between.
    struct RowTaps {
        int above = 0;
        int below = 0;
        Beam beam_above;
        Beam beam_below;
        int glow_above = 0;
        int glow_below = 0;
        float glow_weight_below = 0;
    };
    void BuildBeams();
    void BuildWarp();
    // Output row y's warp into the tables at `at`; the flat rows it reads.
    std::pair<int, int> WarpRowInto(int y, std::size_t at);
    void DecodeLine(const uint32_t* source_row, int line);
    void DecodeBlocks(int block_row);
    void BlurGlowRow(int glow_row);
    // Output row y as words, or (words null) as three planes of light at
    // `light`.
    void ComposeRow(int y, uint32_t* words, float* light);
    RowSpan WarpRows(bool everything, uint32_t* out, std::size_t stride);

    int source_width_;
    int source_height_;
    int width_;
    int height_;
    CrtShape shape_;
    Plan plan_;
    bool primed_ = false;

    // Across: each output column from two neighbouring source pixels.
    std::vector<int> column_first_;
    std::vector<float> column_weight_;
    int repeat_ = 0; // when each source pixel is just repeated, how often
    // Each source line in linear light, three planes, each `line_width_`
    // wide: the output's width, or the source's when the output doubles it.
    std::unique_ptr<float[]> lines_;
    std::size_t line_width_ = 0;
    std::vector<float> decoded_; // one source line, softened across
    std::vector<RowTaps> rows_;
    // The grille's per-column gain for each colour, the beam's gain in it.
    std::vector<float> mask_;

    // The glow: the raster averaged in blocks, blurred, and each block row
    // widened to the output's width.
    int glow_columns_ = 0;
    int glow_rows_ = 0;
    std::vector<float> blocks_;
    std::vector<float> blocks_across_;
    std::vector<float> glow_;
    std::vector<float> glow_blur_;
    std::vector<int> glow_first_;
    std::vector<float> glow_weight_;
    // Runs of output columns between the same two glow columns: the first
    // of those, and the run's first and last output columns, past the end.
    std::vector<std::array<int, 3>> glow_runs_;
    std::vector<float> glow_padded_; // a row of blocks between black ones

    // For each group of eight output pixels, whether any light is in it: of
    // each line, of each glow row (glow too faint to show counts as none),
    // and of the row being composed.
    std::vector<uint8_t> line_lit_;
    std::vector<uint8_t> glow_lit_;
    std::vector<uint8_t> row_lit_;
    std::vector<int32_t> lit_before_; // lit pixels before each of a line's
    std::vector<int> group_reads_first_;
    std::vector<int> group_reads_last_;
    std::vector<int> glow_reads_first_;
    std::vector<int> glow_reads_last_;

    // The source as last drawn, and what changed in this call: lines, glow
    // rows, output rows (of the flat picture, when curved).
    std::vector<uint32_t> kept_;
    std::vector<uint8_t> line_changed_;
    std::vector<uint8_t> glow_changed_;
    std::vector<uint8_t> row_changed_;
    std::vector<int> changed_before_;
    // Each line's sums over the glow's blocks, three planes.
    std::vector<float> line_blocks_;
    // Curved: the flat picture in linear light, and where each output pixel
    // reads it.
    std::unique_ptr<float[]> flat_;
    // Where each output pixel of the curved picture reads the flat one: the
    // red of the flat pixel up and left of the sample (-1: outside), how far
    // across and down from it, and the shade (vignette and rounded corners).
    std::vector<int32_t> warp_at_;
    std::vector<float> warp_across_;
    std::vector<float> warp_down_;
    std::vector<float> warp_shade_;
    std::vector<int> warp_first_row_;
    std::vector<int> warp_last_row_;
    std::vector<float> warp_x_; // each output column, from -1 to 1
    bool warp_tabled_ = false;  // the tables hold every row, not one
    int warp_calls_ = 0;
};

} // namespace textdemo
