// Built once for each processor the vector library targets (it includes
// this file again for each); the loader's choice is made at the first call.
// Every step is a plain add, subtract, multiply, compare, select, exact
// square root or exact rounding, written in one order for all lanes: a
// multiply-add or an estimated reciprocal would round differently on
// processors that have them. The file is built without contraction, so that
// the compiler does not fuse the steps either.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/crt_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cpuid.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "platform/raster/crt_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace textdemo::crt {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// As wide as the processor goes, up to the flat picture's padding.
using DF = hn::CappedTag<float, kMostLanes>;
// One lane, for the last pixels of a row: the same steps as a wide lane's.
using D1 = hn::CappedTag<float, 1>;

// Light to steps, the encoder's constants held in registers. A step is
// rounded to the nearest (ties to even) by adding 1.5 * 2^23, which leaves it
// in the low bits of the sum: one exact addition, where a conversion would
// need fixing up for values out of range on some processors.
template <class D> struct Steps {
    hn::Vec<D> c0, c1, c2, c3, c4, c5, zero, one, straight, knee, most, round;

    Steps(D d, const EncoderCurve& curve)
        : c0(hn::Set(d, curve.c[0])), c1(hn::Set(d, curve.c[1])), c2(hn::Set(d, curve.c[2])),
          c3(hn::Set(d, curve.c[3])), c4(hn::Set(d, curve.c[4])), c5(hn::Set(d, curve.c[5])),
          zero(hn::Zero(d)), one(hn::Set(d, 1.0F)), straight(hn::Set(d, 12.92F * 255.0F)),
          knee(hn::Set(d, kEncoderKnee)), most(hn::Set(d, 255.0F)), round(hn::Set(d, 12582912.0F))
    {
    }

    // The step in the low byte of each lane, above it the sum's exponent.
    hn::Vec<hn::RebindToSigned<D>> operator()(hn::Vec<D> light) const
    {
        return InRange(hn::Max(hn::Min(light, one), zero));
    }

    // For light known to be no darker than black, and past full scale by
    // a rounding at most.
    hn::Vec<hn::RebindToSigned<D>> InRange(hn::Vec<D> clamped) const
    {
        const auto t = hn::Sqrt(clamped);
        auto s = hn::Add(hn::Mul(c5, t), c4);
        s = hn::Add(hn::Mul(s, t), c3);
        s = hn::Add(hn::Mul(s, t), c2);
        s = hn::Add(hn::Mul(s, t), c1);
        s = hn::Add(hn::Mul(s, t), c0);
        const auto line = hn::Mul(clamped, straight);
        const auto step = hn::Min(hn::IfThenElse(hn::Lt(clamped, knee), line, s), most);
        const hn::RebindToSigned<D> di;
        return hn::BitCast(di, hn::Add(step, round));
    }
};

// Three planes of steps (as Steps leaves them) to 0x00RRGGBB words.
template <class DI>
HWY_INLINE hn::Vec<DI> Pack(DI di, hn::Vec<DI> red, hn::Vec<DI> green, hn::Vec<DI> blue)
{
    const auto low = hn::Set(di, 0xFF);
    return hn::Or(hn::ShiftLeft<16>(red),
                  hn::Or(hn::ShiftLeft<8>(hn::And(green, low)), hn::And(blue, low)));
}

template <class DI> HWY_INLINE void StoreWords(DI di, hn::Vec<DI> words, uint32_t* out)
{
    const hn::RebindToUnsigned<DI> du;
    (void)di;
    hn::StoreU(hn::BitCast(du, words), du, out);
}

// A beam's polynomial of both lines, and the glow's two weights.
template <class D> struct Beams {
    hn::Vec<D> a1, a2, a3, a4, b1, b2, b3, b4, wa, wb;

    Beams(D d, const ComposeInputs& in)
        : a1(hn::Set(d, in.beam_above[0])), a2(hn::Set(d, in.beam_above[1])),
          a3(hn::Set(d, in.beam_above[2])), a4(hn::Set(d, in.beam_above[3])),
          b1(hn::Set(d, in.beam_below[0])), b2(hn::Set(d, in.beam_below[1])),
          b3(hn::Set(d, in.beam_below[2])), b4(hn::Set(d, in.beam_below[3])),
          wa(hn::Set(d, kGlow * (1.0F - in.glow_weight_below))),
          wb(hn::Set(d, kGlow * in.glow_weight_below))
    {
    }

    // i (a1 + i (a2 + i (a3 + i a4))) + j (b1 + ...), for intensities i
    // (the line above) and j (the line below).
    hn::Vec<D> Of(hn::Vec<D> i, hn::Vec<D> j) const
    {
        const auto above = hn::Mul(
            i, hn::Add(a1, hn::Mul(i, hn::Add(a2, hn::Mul(i, hn::Add(a3, hn::Mul(i, a4)))))));
        const auto below = hn::Mul(
            j, hn::Add(b1, hn::Mul(j, hn::Add(b2, hn::Mul(j, hn::Add(b3, hn::Mul(j, b4)))))));
        return hn::Add(above, below);
    }
};

// The beams through the grille, and the glow, at plane pixels [at, at + N).
template <class D>
HWY_INLINE hn::Vec<D> Light(D d, const Beams<D>& k, const ComposeInputs& in, hn::Vec<D> beams,
                            std::size_t at)
{
    const auto lit = hn::Mul(beams, hn::LoadU(d, in.mask + at));
    const auto glow = hn::Mul(hn::LoadU(d, in.glow_above + at), k.wa);
    return hn::Add(hn::Add(lit, glow), hn::Mul(hn::LoadU(d, in.glow_below + at), k.wb));
}

// Plane c's light at output pixels [x, x + N) from lines at the output's
// width, or one pixel's from lines at any width.
template <class D>
HWY_INLINE hn::Vec<D> LightAt(D d, const Beams<D>& k, const ComposeInputs& in, std::size_t c,
                              std::size_t x)
{
    const std::size_t line_at = c * in.line_plane + (x >> in.halving);
    const auto beams = k.Of(hn::LoadU(d, in.above + line_at), hn::LoadU(d, in.below + line_at));
    return Light(d, k, in, beams, c * in.plane + x);
}

// Plane c's light at output pixels [x, x + 2N) from lines at half the
// output's width: each beam worked out once, for two pixels.
template <class D> struct TwoLights {
    hn::Vec<D> first;
    hn::Vec<D> second;
};

template <class D>
HWY_INLINE TwoLights<D> HalvedLight(D d, const Beams<D>& k, const ComposeInputs& in, std::size_t c,
                                    std::size_t x)
{
    const std::size_t line_at = c * in.line_plane + x / 2;
    const auto beams = k.Of(hn::LoadU(d, in.above + line_at), hn::LoadU(d, in.below + line_at));
    const hn::RebindToSigned<D> di;
    const auto lane = hn::Iota(di, 0);
    const auto left = hn::IndicesFromVec(d, hn::ShiftRight<1>(lane));
    const auto right = hn::IndicesFromVec(
        d, hn::ShiftRight<1>(hn::Add(lane, hn::Set(di, static_cast<int32_t>(hn::Lanes(d))))));
    const std::size_t at = c * in.plane + x;
    return {Light(d, k, in, hn::TableLookupLanes(beams, left), at),
            Light(d, k, in, hn::TableLookupLanes(beams, right), at + hn::Lanes(d))};
}

// Whether any of output pixels [x, x + count) may be lit.
HWY_INLINE bool AnyLit(const uint8_t* lit, std::size_t x, std::size_t count)
{
    uint8_t any = 0;
    for (std::size_t g = x / kGroup; g <= (x + count - 1) / kGroup; ++g) {
        any |= lit[g];
    }
    return any != 0;
}

// Pixels from `x` on, one at a time.
void ComposeEncodeTail(const ComposeInputs& in, const EncoderCurve& curve, uint32_t* out,
                       std::size_t x, std::size_t width)
{
    const D1 d;
    const hn::RebindToSigned<D1> di;
    const Beams<D1> k(d, in);
    const Steps<D1> encode(d, curve);
    for (; x < width; ++x) {
        StoreWords(di,
                   Pack(di, encode(LightAt(d, k, in, 0, x)), encode(LightAt(d, k, in, 1, x)),
                        encode(LightAt(d, k, in, 2, x))),
                   out + x);
    }
}

void ComposeEncodeRowImpl(const ComposeInputs& in, const uint8_t* lit, uint32_t* out, int width)
{
    const DF d;
    const hn::RebindToSigned<DF> di;
    const std::size_t n = hn::Lanes(d);
    const auto w = static_cast<std::size_t>(width);
    const Beams<DF> k(d, in);
    const EncoderCurve& curve = Encoder();
    const Steps<DF> encode(d, curve);
    const auto black = hn::Zero(di);
    std::size_t x = 0;
    if (in.halving == 1 && n > 1) {
        for (; x + 2 * n <= w; x += 2 * n) {
            if (!AnyLit(lit, x, 2 * n)) {
                StoreWords(di, black, out + x);
                StoreWords(di, black, out + x + n);
                continue;
            }
            const TwoLights<DF> red = HalvedLight(d, k, in, 0, x);
            const TwoLights<DF> green = HalvedLight(d, k, in, 1, x);
            const TwoLights<DF> blue = HalvedLight(d, k, in, 2, x);
            StoreWords(di, Pack(di, encode(red.first), encode(green.first), encode(blue.first)),
                       out + x);
            StoreWords(di, Pack(di, encode(red.second), encode(green.second), encode(blue.second)),
                       out + x + n);
        }
    } else {
        for (; x + n <= w; x += n) {
            if (!AnyLit(lit, x, n)) {
                StoreWords(di, black, out + x);
                continue;
            }
            StoreWords(di,
                       Pack(di, encode(LightAt(d, k, in, 0, x)), encode(LightAt(d, k, in, 1, x)),
                            encode(LightAt(d, k, in, 2, x))),
                       out + x);
        }
    }
    ComposeEncodeTail(in, curve, out, x, w);
}

void ComposeLightRowImpl(const ComposeInputs& in, float* light, int width)
{
    const DF d;
    const std::size_t n = hn::Lanes(d);
    const auto w = static_cast<std::size_t>(width);
    const Beams<DF> k(d, in);
    const auto most = hn::Set(d, 1.0F);
    const auto least = hn::Zero(d);
    std::size_t x = 0;
    if (in.halving == 1 && n > 1) {
        for (; x + 2 * n <= w; x += 2 * n) {
            for (std::size_t c = 0; c < 3; ++c) {
                const TwoLights<DF> two = HalvedLight(d, k, in, c, x);
                hn::StoreU(hn::Max(hn::Min(two.first, most), least), d, light + c * in.plane + x);
                hn::StoreU(hn::Max(hn::Min(two.second, most), least), d,
                           light + c * in.plane + x + n);
            }
        }
    } else {
        for (; x + n <= w; x += n) {
            for (std::size_t c = 0; c < 3; ++c) {
                hn::StoreU(hn::Max(hn::Min(LightAt(d, k, in, c, x), most), least), d,
                           light + c * in.plane + x);
            }
        }
    }
    const D1 d1;
    const Beams<D1> k1(d1, in);
    for (; x < w; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            hn::StoreU(hn::Max(hn::Min(LightAt(d1, k1, in, c, x), hn::Set(d1, 1.0F)), hn::Zero(d1)),
                       d1, light + c * in.plane + x);
        }
    }
}

template <class D>
HWY_INLINE void EncodeStepsAt(D d, const Steps<D>& encode, const float* light, uint8_t* steps,
                              std::size_t x)
{
    const hn::RebindToSigned<D> di;
    const auto step = hn::And(encode(hn::LoadU(d, light + x)), hn::Set(di, 0xFF));
    const hn::Rebind<uint8_t, D> d8;
    hn::StoreU(hn::DemoteTo(d8, step), d8, steps + x);
}

void EncodeStepsImpl(const float* light, uint8_t* steps, std::size_t count)
{
    const DF d;
    const std::size_t n = hn::Lanes(d);
    const EncoderCurve& curve = Encoder();
    std::size_t x = 0;
    for (; x + n <= count; x += n) {
        EncodeStepsAt(d, Steps<DF>(d, curve), light, steps, x);
    }
    for (; x < count; ++x) {
        EncodeStepsAt(D1(), Steps<D1>(D1(), curve), light, steps, x);
    }
}

// The vignette's table, linearly between its steps.
template <class D> HWY_INLINE hn::Vec<D> Vignette(D d, const float* table, hn::Vec<D> u)
{
    const hn::RebindToSigned<D> di;
    const auto t = hn::Mul(hn::Min(hn::Max(u, hn::Zero(d)), hn::Set(d, 1.0F)),
                           hn::Set(d, static_cast<float>(kVignetteSteps)));
    const auto i = hn::ConvertTo(di, t);
    const auto low = hn::GatherIndex(d, table, i);
    const auto high = hn::GatherIndex(d, table + 1, i);
    return hn::Add(low, hn::Mul(hn::Sub(high, low), hn::Sub(t, hn::ConvertTo(d, i))));
}

template <class D>
HWY_INLINE void WarpAt(D d, const WarpGeometry& g, const float* across, float q, int32_t* at,
                       float* fraction_across, float* fraction_down, float* shade, int stride,
                       const float* vignette_table, std::size_t x,
                       hn::Vec<hn::RebindToSigned<D>>& lowest,
                       hn::Vec<hn::RebindToSigned<D>>& highest)
{
    const hn::RebindToSigned<D> di;
    const auto one = hn::Set(d, 1.0F);
    const auto zero = hn::Zero(d);
    const auto half = hn::Set(d, 0.5F);
    const auto radius = hn::Set(d, g.corner_radius);
    // The screen from -1 to 1 both ways; the middle of each edge stays where
    // it was and the corners are drawn in.
    const auto vq = hn::Set(d, q);
    const auto p = hn::LoadU(d, across + x);
    const auto bulge = hn::Mul(
        hn::Add(one, hn::Mul(hn::Set(d, g.barrel), hn::Add(hn::Mul(p, p), hn::Mul(vq, vq)))),
        hn::Set(d, 1.0F / (1.0F + g.barrel)));
    const auto pp = hn::Mul(p, bulge);
    const auto qq = hn::Mul(vq, bulge);
    const auto app = hn::Abs(pp);
    const auto aqq = hn::Abs(qq);
    const auto inside = hn::And(hn::Lt(app, one), hn::Lt(aqq, one));
    // The tube's rounded corners, with an edge a pixel soft.
    const auto cx =
        hn::Max(zero, hn::Add(hn::Mul(hn::Sub(app, one), hn::Set(d, g.aspect)), radius));
    const auto cy = hn::Max(zero, hn::Add(hn::Sub(aqq, one), radius));
    const auto outside = hn::Sub(hn::Sqrt(hn::Add(hn::Mul(cx, cx), hn::Mul(cy, cy))), radius);
    const auto corner =
        hn::Min(hn::Max(hn::Sub(half, hn::Mul(outside, hn::Set(d, g.pixels_per_unit))), zero), one);
    const auto vignette = hn::Mul(Vignette(d, vignette_table, hn::Mul(pp, pp)),
                                  Vignette(d, vignette_table, hn::Mul(qq, qq)));
    const auto sx = hn::Min(
        hn::Max(hn::Sub(hn::Mul(hn::Mul(hn::Add(pp, one), half), hn::Set(d, g.width)), half), zero),
        hn::Set(d, g.width - 1.001F));
    const auto sy = hn::Min(
        hn::Max(hn::Sub(hn::Mul(hn::Mul(hn::Add(qq, one), half), hn::Set(d, g.height)), half),
                zero),
        hn::Set(d, g.height - 1.001F));
    const auto ix = hn::ConvertTo(di, sx);
    const auto iy = hn::ConvertTo(di, sy);
    const auto in = hn::RebindMask(di, inside);
    const auto where = hn::Add(hn::Mul(iy, hn::Set(di, stride)), ix);
    hn::StoreU(hn::IfThenElse(in, where, hn::Set(di, -1)), di, at + x);
    hn::StoreU(hn::Sub(sx, hn::ConvertTo(d, ix)), d, fraction_across + x);
    hn::StoreU(hn::Sub(sy, hn::ConvertTo(d, iy)), d, fraction_down + x);
    hn::StoreU(hn::IfThenElseZero(inside, hn::Mul(corner, vignette)), d, shade + x);
    lowest = hn::Min(lowest, hn::IfThenElse(in, iy, lowest));
    highest = hn::Max(highest, hn::IfThenElse(in, hn::Add(iy, hn::Set(di, 1)), highest));
}

template <class D>
HWY_INLINE std::pair<int32_t, int32_t> Extremes(D d, hn::Vec<D> lowest, hn::Vec<D> highest)
{
    int32_t lows[kMostLanes];
    int32_t highs[kMostLanes];
    hn::StoreU(lowest, d, lows);
    hn::StoreU(highest, d, highs);
    int32_t first = std::numeric_limits<int32_t>::max();
    int32_t last = -1;
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        first = std::min(first, lows[k]);
        last = std::max(last, highs[k]);
    }
    return {first, last};
}

std::pair<int, int> WarpRowImpl(const WarpGeometry& g, const float* across, float q, int32_t* at,
                                float* fraction_across, float* fraction_down, float* shade,
                                int width, int stride)
{
    const DF d;
    const hn::RebindToSigned<DF> di;
    const D1 d1;
    const hn::RebindToSigned<D1> di1;
    const std::size_t n = hn::Lanes(d);
    const auto w = static_cast<std::size_t>(width);
    auto lowest = hn::Set(di, std::numeric_limits<int32_t>::max());
    auto highest = hn::Set(di, -1);
    auto lowest1 = hn::Set(di1, std::numeric_limits<int32_t>::max());
    auto highest1 = hn::Set(di1, -1);
    const float* table = VignetteTable().data();
    std::size_t x = 0;
    for (; x + n <= w; x += n) {
        WarpAt(d, g, across, q, at, fraction_across, fraction_down, shade, stride, table, x, lowest,
               highest);
    }
    for (; x < w; ++x) {
        WarpAt(d1, g, across, q, at, fraction_across, fraction_down, shade, stride, table, x,
               lowest1, highest1);
    }
    const auto [first, last] = Extremes(di, lowest, highest);
    const auto [first1, last1] = Extremes(di1, lowest1, highest1);
    return {std::min({first, first1, static_cast<int32_t>(g.height)}), std::max(last, last1)};
}

template <class D>
HWY_INLINE void WarpEncodeAt(D d, const float* flat, const int32_t* at, const float* across,
                             const float* down, const float* shade, uint32_t* out, int width,
                             const Steps<D>& encode, std::size_t x)
{
    const hn::RebindToSigned<D> di;
    const auto where = hn::LoadU(di, at + x);
    const auto outside = hn::Lt(where, hn::Zero(di));
    // Outside the tube, read the first pixel and shade it to black.
    const auto top = hn::IfThenZeroElse(outside, where);
    const auto a = hn::LoadU(d, across + x);
    const auto dn = hn::LoadU(d, down + x);
    const auto sh = hn::LoadU(d, shade + x);
    // Neighbours usually read within a vector's width of one row of the flat
    // picture, or of two (a vector that crosses a row of the flat picture, or
    // where the barrel bends the rows): then two loads and a shuffle of each,
    // or of each row and a select, replace the gathers, which cost several
    // times more.
    const auto n = static_cast<int32_t>(hn::Lanes(d));
    const auto zero = hn::Zero(di);
    const auto lanes = hn::Set(di, n);
    const bool inside = hn::AllFalse(di, outside);
    const int32_t base = hn::GetLane(top);
    const int32_t second = std::max(at[x + static_cast<std::size_t>(n) - 1] - (n - 1), 0);
    const auto offset = hn::Sub(top, hn::Set(di, base));
    const auto second_offset = hn::Sub(top, hn::Set(di, second));
    const auto first_row = hn::AndNot(hn::Lt(offset, zero), hn::Lt(offset, lanes));
    const auto second_row = hn::AndNot(hn::Lt(second_offset, zero), hn::Lt(second_offset, lanes));
    const bool near = inside && hn::AllTrue(di, first_row);
    const bool near_two = inside && !near && hn::AllTrue(di, hn::Or(first_row, second_row));
    const auto first_lanes = hn::IndicesFromVec(d, hn::And(offset, hn::Set(di, n - 1)));
    const auto second_lanes = hn::IndicesFromVec(d, hn::And(second_offset, hn::Set(di, n - 1)));
    const auto from_first = hn::RebindMask(d, first_row);
    // The flat picture's light at `at` floats past each sample's pixel.
    auto near_sample = [&](std::size_t at_offset) {
        const auto one_row = hn::TableLookupLanes(
            hn::LoadU(d, flat + static_cast<std::size_t>(base) + at_offset), first_lanes);
        if (!near_two) {
            return one_row;
        }
        const auto other_row = hn::TableLookupLanes(
            hn::LoadU(d, flat + static_cast<std::size_t>(second) + at_offset), second_lanes);
        return hn::IfThenElse(from_first, one_row, other_row);
    };
    const auto w = static_cast<int32_t>(width);
    const auto w3 = static_cast<std::size_t>(3 * w);
    hn::Vec<hn::RebindToSigned<D>> planes[3];
    for (int32_t c = 0; c < 3; ++c) {
        hn::Vec<D> ul, ur, ll, lr;
        if (near || near_two) {
            const auto plane = static_cast<std::size_t>(c * w);
            ul = near_sample(plane);
            ur = near_sample(plane + 1);
            ll = near_sample(plane + w3);
            lr = near_sample(plane + w3 + 1);
        } else {
            const auto upper_at = hn::Add(top, hn::Set(di, c * w));
            const auto lower_at = hn::Add(upper_at, hn::Set(di, 3 * w));
            ul = hn::GatherIndex(d, flat, upper_at);
            ur = hn::GatherIndex(d, flat + 1, upper_at);
            ll = hn::GatherIndex(d, flat, lower_at);
            lr = hn::GatherIndex(d, flat + 1, lower_at);
        }
        const auto upper = hn::Add(ul, hn::Mul(hn::Sub(ur, ul), a));
        const auto lower = hn::Add(ll, hn::Mul(hn::Sub(lr, ll), a));
        // A blend of the flat picture's light, which is between black and
        // full scale, and shaded: so is this, up to a rounding.
        planes[c] = encode.InRange(hn::Mul(hn::Add(upper, hn::Mul(hn::Sub(lower, upper), dn)), sh));
    }
    StoreWords(di, Pack(di, planes[0], planes[1], planes[2]), out + x);
}

void WarpEncodeRowImpl(const float* flat, const int32_t* at, const float* across, const float* down,
                       const float* shade, uint32_t* out, int width)
{
    const DF d;
    const std::size_t n = hn::Lanes(d);
    const auto w = static_cast<std::size_t>(width);
    const EncoderCurve& curve = Encoder();
    const Steps<DF> encode(d, curve);
    std::size_t x = 0;
    for (; x + n <= w; x += n) {
        WarpEncodeAt(d, flat, at, across, down, shade, out, width, encode, x);
    }
    const D1 d1;
    const Steps<D1> encode1(d1, curve);
    for (; x < w; ++x) {
        WarpEncodeAt(d1, flat, at, across, down, shade, out, width, encode1, x);
    }
}

const Kernels kKernels{&ComposeEncodeRowImpl, &ComposeLightRowImpl, &EncodeStepsImpl, &WarpRowImpl,
                       &WarpEncodeRowImpl};

} // namespace HWY_NAMESPACE
} // namespace textdemo::crt
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace textdemo::crt {
namespace {

bool HasF16c()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
}

// What each build needs of the processor, as its functions were compiled
// for; the operating system's keeping of the wide registers is checked by
// the compiler's test of AVX and AVX-512 too.
bool RunsSse4()
{
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
           __builtin_cpu_supports("aes");
}

bool RunsAvx2()
{
    return RunsSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && HasF16c();
}

struct Build {
    const char* name;
    bool (*runs)();
    const Kernels* kernels;
};

// Best first.
const Build kBuilds[] = {
#if HWY_TARGETS & HWY_AVX3
    {  "AVX3",
                              [] {
                              return RunsAvx2() && __builtin_cpu_supports("avx512f") &&
                              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                              __builtin_cpu_supports("avx512bw");
                              },   &N_AVX3::kKernels                                                            },
#endif
#if HWY_TARGETS & HWY_AVX2
    {  "AVX2",                                            RunsAvx2,   &N_AVX2::kKernels},
#endif
#if HWY_TARGETS & HWY_SSE4
    {  "SSE4",                                            RunsSse4,   &N_SSE4::kKernels},
#endif
#if HWY_TARGETS & HWY_SSSE3
    { "SSSE3", [] { return __builtin_cpu_supports("ssse3") != 0; },  &N_SSSE3::kKernels},
#endif
#if HWY_TARGETS & HWY_EMU128
    {"EMU128",                                 [] { return true; }, &N_EMU128::kKernels},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {"SCALAR",                                 [] { return true; }, &N_SCALAR::kKernels},
#endif
};

const Kernels* Best()
{
    for (const Build& build : kBuilds) {
        if (build.runs()) {
            return build.kernels;
        }
    }
    return kBuilds[std::size(kBuilds) - 1].kernels;
}

std::atomic<const Kernels*> chosen_for_test{nullptr};

const Kernels& Chosen()
{
    static const Kernels* const best = Best();
    const Kernels* chosen = chosen_for_test.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : *best;
}

} // namespace

std::vector<const char*> KernelBuilds()
{
    std::vector<const char*> names;
    for (const Build& build : kBuilds) {
        if (build.runs()) {
            names.push_back(build.name);
        }
    }
    return names;
}

bool UseKernelBuild(const char* name)
{
    if (name == nullptr) {
        chosen_for_test.store(nullptr);
        return true;
    }
    for (const Build& build : kBuilds) {
        if (std::strcmp(build.name, name) == 0 && build.runs()) {
            chosen_for_test.store(build.kernels);
            return true;
        }
    }
    return false;
}

void ComposeEncodeRow(const ComposeInputs& in, const uint8_t* lit, uint32_t* out, int width)
{
    Chosen().compose_encode_row(in, lit, out, width);
}

void ComposeLightRow(const ComposeInputs& in, float* light, int width)
{
    Chosen().compose_light_row(in, light, width);
}

void EncodeSteps(const float* light, uint8_t* steps, std::size_t count)
{
    Chosen().encode_steps(light, steps, count);
}

std::pair<int, int> WarpRow(const WarpGeometry& g, const float* across, float q, int32_t* at,
                            float* fraction_across, float* fraction_down, float* shade, int width,
                            int stride)
{
    return Chosen().warp_row(g, across, q, at, fraction_across, fraction_down, shade, width,
                             stride);
}

void WarpEncodeRow(const float* flat, const int32_t* at, const float* across, const float* down,
                   const float* shade, uint32_t* out, int width)
{
    Chosen().warp_encode_row(flat, at, across, down, shade, out, width);
}

} // namespace textdemo::crt
#endif
