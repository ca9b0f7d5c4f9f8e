#include "platform/audio/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"

namespace textdemo {
namespace {

using testing::ComponentLevel;
using testing::Decibels;
using testing::MeasureToneHz;
using testing::SamplesAtMs;

std::vector<float> Render(SpeakerSynth& synth, std::size_t frames)
{
    std::vector<float> out(frames);
    synth.Render(out.data(), frames);
    return out;
}

void Append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The first sample from `from` on where the wave changes sign: where its next
// edge falls.
std::size_t NextEdge(const std::vector<float>& wave, std::size_t from)
{
    for (std::size_t i = from + 1; i < wave.size(); ++i) {
        if ((wave[i - 1] > 0) != (wave[i] > 0)) {
            return i;
        }
    }
    return wave.size();
}

float LargestStep(const std::vector<float>& wave)
{
    float largest = 0;
    for (std::size_t i = 1; i < wave.size(); ++i) {
        largest = std::max(largest, std::abs(wave[i] - wave[i - 1]));
    }
    return largest;
}

TEST(SpeakerSynth, TimerCountIsTheInputClockDividedByTheRequest)
{
    struct Case {
        const char* name;
        uint16_t frequency_hz;
        uint32_t divisor;
    };
    const Case cases[] = {
        {                "silence",     0,     0},
        {       "lowest tune note",    65, 18356},
        {                 "878 Hz",   878,  1358},
        {      "highest tune note",  1866,   639},
        {"below what 16 bits hold",    18, 65535},
        {        "highest request", 65535,    18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PitDivisor(c.frequency_hz), c.divisor);
    }
}

// The pitch is the timer's, not the request's: 878 Hz sounds at 878.63 Hz.
// The tolerance is far tighter than the half hertz anyone could hear, so that
// a wave timed on the requested frequency fails.
TEST(SpeakerSynth, FundamentalIsTheTimersTone)
{
    struct Case {
        uint16_t frequency_hz;
        double tone_hz;
    };
    const Case cases[] = {
        {  65,   65.0023},
        { 130,  130.0046},
        { 146,  146.0086},
        { 174,  174.0093},
        { 195,  195.0281},
        { 349,  349.0878},
        { 522,  522.1803},
        { 698,  698.1755},
        { 878,  878.6318},
        {1044, 1044.8179},
        {1317, 1318.4331},
        {1566, 1567.9133},
        {1866, 1867.2645},
    };
    for (SpeakerShape shape : {SpeakerShape::Flat, SpeakerShape::SmallSpeaker}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.frequency_hz << " Hz, shape " << static_cast<int>(shape));
            EXPECT_NEAR(PitToneHz(c.frequency_hz), c.tone_hz, 1e-4);
            SpeakerSynth synth(shape);
            synth.SetTone(c.frequency_hz);
            std::vector<float> wave = Render(synth, SamplesAtMs(2000));
            EXPECT_NEAR(MeasureToneHz(wave, SamplesAtMs(100), wave.size()), c.tone_hz, 0.02);
        }
    }
}

TEST(SpeakerSynth, SquareWaveSitsAtHalfOfFullScale)
{
    SpeakerSynth flat(SpeakerShape::Flat);
    flat.SetTone(878);
    std::vector<float> wave = Render(flat, SamplesAtMs(500));
    auto [low, high] = std::minmax_element(wave.begin(), wave.end());
    EXPECT_FLOAT_EQ(*high, 0.5f);
    EXPECT_FLOAT_EQ(*low, -0.5f);

    // The high-pass lets the lowest note ring up to twice the level after
    // each edge; it must still stay clear of clipping.
    SpeakerSynth shaped(SpeakerShape::SmallSpeaker);
    shaped.SetTone(65);
    wave = Render(shaped, SamplesAtMs(500));
    auto [shaped_low, shaped_high] = std::minmax_element(wave.begin(), wave.end());
    EXPECT_GT(*shaped_high, 0.5f);
    EXPECT_LT(*shaped_high, 0.99f);
    EXPECT_GT(*shaped_low, -0.99f);
}

// The second tune restates its note on every tick: the stream must be the one
// a single request makes, sample for sample, however the blocks fall.
TEST(SpeakerSynth, RestatingTheToneLeavesTheStreamUnchanged)
{
    for (SpeakerShape shape : {SpeakerShape::Flat, SpeakerShape::SmallSpeaker}) {
        SCOPED_TRACE(static_cast<int>(shape));
        SpeakerSynth once(shape);
        once.SetTone(1044);
        std::vector<float> expected = Render(once, SamplesAtMs(1000));

        SpeakerSynth restated(shape);
        std::vector<float> wave;
        std::size_t block = 1;
        while (wave.size() < expected.size()) {
            restated.SetTone(1044);
            Append(wave, Render(restated, std::min(block, expected.size() - wave.size())));
            block = block * 3 % 997 + 1;
        }
        EXPECT_EQ(wave, expected);
    }
}

// A new count waits for the half-period under way to end; no edge moves and
// no step is larger than an ordinary edge.
TEST(SpeakerSynth, NewToneTakesOverAtTheNextEdge)
{
    const std::size_t change = SamplesAtMs(100) + 7;
    SpeakerSynth steady(SpeakerShape::Flat);
    steady.SetTone(878);
    std::vector<float> expected = Render(steady, SamplesAtMs(400));

    SpeakerSynth changed(SpeakerShape::Flat);
    changed.SetTone(878);
    std::vector<float> wave = Render(changed, change);
    changed.SetTone(698);
    Append(wave, Render(changed, expected.size() - change));

    // The edge due after the change still falls where the old tone put it, so
    // the two streams agree until a sample after it.
    const std::size_t edge = NextEdge(expected, change);
    auto differ = std::mismatch(wave.begin(), wave.end(), expected.begin());
    const auto first_difference = static_cast<std::size_t>(differ.first - wave.begin());
    EXPECT_GT(first_difference, edge);
    // ... and the next half-period is the new tone's (698 Hz: 34.4 samples,
    // against 27.3 of the old).
    EXPECT_LE(first_difference, edge + 30);
    EXPECT_LE(LargestStep(wave), LargestStep(expected) + 1e-6f);
    EXPECT_NEAR(MeasureToneHz(wave, change + 100, wave.size()), PitToneHz(698), 0.05);
}

TEST(SpeakerSynth, ARestIsSilence)
{
    SpeakerSynth fresh;
    EXPECT_TRUE(fresh.Quiet());
    std::vector<float> nothing = Render(fresh, 1000);
    EXPECT_TRUE(std::all_of(nothing.begin(), nothing.end(), [](float s) { return s == 0; }));

    // The bare wave finishes the half-period under way, then is exactly 0.
    const std::size_t rest = SamplesAtMs(50) + 11;
    SpeakerSynth flat(SpeakerShape::Flat);
    flat.SetTone(130);
    std::vector<float> wave = Render(flat, rest);
    flat.SetTone(0);
    Append(wave, Render(flat, SamplesAtMs(100)));
    SpeakerSynth steady(SpeakerShape::Flat);
    steady.SetTone(130);
    std::vector<float> expected = Render(steady, wave.size());
    const std::size_t edge = NextEdge(expected, rest);
    EXPECT_TRUE(
        std::equal(wave.begin(), wave.begin() + static_cast<long>(edge) - 1, expected.begin()));
    EXPECT_TRUE(std::all_of(wave.begin() + static_cast<long>(edge) + 1, wave.end(),
                            [](float s) { return s == 0; }));
    EXPECT_TRUE(flat.Quiet());

    // Shaped like the small speaker, the filters' tail dies away within a
    // few tens of milliseconds and then the samples are 0 too.
    SpeakerSynth shaped;
    shaped.SetTone(1866);
    Render(shaped, rest);
    shaped.SetTone(0);
    Render(shaped, SamplesAtMs(30));
    std::vector<float> after = Render(shaped, SamplesAtMs(200));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0; }));
    EXPECT_TRUE(shaped.Quiet());
    shaped.SetTone(1866);
    EXPECT_FALSE(shaped.Quiet());
}

// A bare square wave sampled at 48 kHz folds its harmonics above 24 kHz back
// into the audible band as tones that belong to no note; the band-limited
// edges must keep those folded tones far below the note.
TEST(SpeakerSynth, EdgesAreBandLimited)
{
    for (uint16_t frequency_hz : {1317, 1866}) {
        SCOPED_TRACE(frequency_hz);
        const double tone_hz = PitToneHz(frequency_hz);
        SpeakerSynth synth(SpeakerShape::Flat);
        synth.SetTone(frequency_hz);
        std::vector<float> wave = Render(synth, SamplesAtMs(1000));
        const double fundamental = ComponentLevel(wave, 0, wave.size(), tone_hz);
        int folded = 0;
        for (int harmonic = 1; harmonic * tone_hz < 6 * kSampleRateHz; harmonic += 2) {
            double at = std::fmod(harmonic * tone_hz, double{kSampleRateHz});
            at = std::min(at, kSampleRateHz - at);
            double nearest = std::round(at / tone_hz) * tone_hz;
            if (harmonic * tone_hz < kSampleRateHz / 2 || at > 16000 ||
                std::abs(at - nearest) < 30) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "harmonic " << harmonic << " folded to " << at);
            ++folded;
            EXPECT_LT(Decibels(ComponentLevel(wave, 0, wave.size(), at) / fundamental), -40.0);
        }
        EXPECT_GT(folded, 5);
    }
}

// The small-speaker shaping is a high-pass near 120 Hz and a low-pass near
// 4.3 kHz, each of the first order: compare components of the shaped and the
// bare wave with those corners' responses.
TEST(SpeakerSynth, SmallSpeakerShapingFollowsItsCorners)
{
    struct Case {
        const char* name;
        uint16_t frequency_hz;
        int harmonic;
        double gain; // first-order high-pass at 120 Hz times low-pass at 4.3 kHz
    };
    const Case cases[] = {
        {      "lowest note thinned",   65, 1, 0.476},
        {"mid note nearly untouched",  878, 1, 0.971},
        {"highest note slightly cut", 1866, 1, 0.916},
        {   "3rd harmonic at corner", 1317, 3, 0.736},
        {         "3rd harmonic cut", 1866, 3, 0.609},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double at = c.harmonic * PitToneHz(c.frequency_hz);
        SpeakerSynth flat(SpeakerShape::Flat);
        SpeakerSynth shaped(SpeakerShape::SmallSpeaker);
        flat.SetTone(c.frequency_hz);
        shaped.SetTone(c.frequency_hz);
        std::vector<float> bare = Render(flat, SamplesAtMs(1000));
        std::vector<float> small = Render(shaped, SamplesAtMs(1000));
        double gain =
            ComponentLevel(small, 0, small.size(), at) / ComponentLevel(bare, 0, bare.size(), at);
        EXPECT_NEAR(gain, c.gain, 0.1 * c.gain);
    }
}

TEST(SpeakerSynth, SamplesScaleAndClipToSixteenBits)
{
    struct Case {
        const char* name;
        float sample;
        float gain;
        int16_t pcm;
    };
    const Case cases[] = {
        {          "full scale",  1.0f,  1.0f,  32767},
        {       "negative full", -1.0f,  1.0f, -32767},
        {"half at quarter gain",  0.5f, 0.25f,   4096},
        {       "clipped above",  1.5f,  1.0f,  32767},
        {       "clipped below", -1.5f,  1.0f, -32768},
        {         "silent gain",  0.5f,  0.0f,      0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToPcm16(c.sample, c.gain), c.pcm);
    }
    EXPECT_FLOAT_EQ(VolumeGain(100), 1.0f);
    EXPECT_FLOAT_EQ(VolumeGain(50), 0.25f);
    EXPECT_FLOAT_EQ(VolumeGain(0), 0.0f);
    EXPECT_FLOAT_EQ(VolumeGain(250), 1.0f);
}

} // namespace
} // namespace textdemo
