#include "platform/audio/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace textdemo {

namespace {

inline constexpr uint64_t kUnitsPerSample = kPitClockHz;
inline constexpr uint64_t kUnitsPerClock = kSampleRateHz;
inline constexpr uint32_t kLargestCount = 65'535;

inline constexpr double kHighPassHz = 120.0;
inline constexpr double kLowPassHz = 4300.0;
// Well below the least step of a 16-bit sample: a filter tail this small is
// heard as nothing, so it is ended rather than left to fade through the
// denormal range.
inline constexpr double kRestThreshold = 1e-7;

// In square-wave mode the output is high for the larger half of an odd count.
uint64_t HalfPeriodUnits(uint32_t divisor, bool high)
{
    return uint64_t{high ? (divisor + 1) / 2 : divisor / 2} * kUnitsPerClock;
}

// The bilinear transform's prewarped corner of a first-order filter.
double Prewarped(double corner_hz)
{
    return std::tan(std::numbers::pi * corner_hz / kSampleRateHz);
}

} // namespace

uint32_t PitDivisor(uint16_t frequency_hz)
{
    if (frequency_hz == 0) {
        return 0;
    }
    return std::min(kPitClockHz / frequency_hz, kLargestCount);
}

double PitToneHz(uint16_t frequency_hz)
{
    uint32_t divisor = PitDivisor(frequency_hz);
    return divisor == 0 ? 0.0 : double{kPitClockHz} / divisor;
}

SpeakerSynth::SpeakerSynth(SpeakerShape shape) : shape_(shape)
{
    // First-order sections by the bilinear transform: the low-pass has its
    // zero at half the sample rate, which also damps what little of the edges'
    // folding the BLEP leaves near the top of the band.
    const double high = Prewarped(kHighPassHz);
    hp_gain_ = 1 / (1 + high);
    hp_pole_ = (1 - high) / (1 + high);
    const double low = Prewarped(kLowPassHz);
    lp_gain_ = low / (1 + low);
    lp_pole_ = (1 - low) / (1 + low);
}

void SpeakerSynth::SetTone(uint16_t frequency_hz)
{
    uint32_t divisor = PitDivisor(frequency_hz);
    if (divisor_ == 0 && loaded_ == 0 && divisor != 0) {
        next_edge_ = (now_ / kUnitsPerClock + 1) * kUnitsPerClock;
    }
    loaded_ = divisor;
}

// One half-period boundary at instant `at`, within the sample being rendered
// (now_ < at <= now_ + one sample). The step is band-limited with a two-sample
// polynomial BLEP: the part of the smoothed step that falls before the edge
// goes into this sample, the part after it into the next.
void SpeakerSynth::Edge(uint64_t at, double& sample)
{
    double next_level = 0;
    if (divisor_ == 0) {
        divisor_ = loaded_;
        high_ = true;
        next_level = 1;
        next_edge_ = at + HalfPeriodUnits(divisor_, high_);
    } else if (loaded_ == 0) {
        divisor_ = 0;
    } else {
        divisor_ = loaded_;
        high_ = !high_;
        next_level = high_ ? 1 : -1;
        next_edge_ = at + HalfPeriodUnits(divisor_, high_);
    }
    double step = next_level - level_;
    double t = static_cast<double>(at - now_) / static_cast<double>(kUnitsPerSample);
    sample += step * (1 - t) * (1 - t) / 2;
    carry_ -= step * t * t / 2;
    level_ = next_level;
}

void SpeakerSynth::Render(float* out, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i) {
        double sample = level_ + carry_;
        carry_ = 0;
        const uint64_t end = now_ + kUnitsPerSample;
        while ((divisor_ != 0 || loaded_ != 0) && next_edge_ <= end) {
            Edge(next_edge_, sample);
        }
        now_ = end;
        if (shape_ == SpeakerShape::SmallSpeaker) {
            const double high_passed = hp_gain_ * (sample - hp_in_) + hp_pole_ * hp_out_;
            hp_in_ = sample;
            lp_out_ = lp_gain_ * (high_passed + hp_out_) + lp_pole_ * lp_out_;
            hp_out_ = high_passed;
            sample = lp_out_;
            if (divisor_ == 0 && loaded_ == 0 && carry_ == 0 && hp_in_ == 0 &&
                std::abs(hp_out_) < kRestThreshold && std::abs(lp_out_) < kRestThreshold) {
                hp_out_ = 0;
                lp_out_ = 0;
                sample = 0;
            }
        }
        out[i] = static_cast<float>(sample * kSpeakerLevel);
    }
}

bool SpeakerSynth::Quiet() const
{
    return divisor_ == 0 && loaded_ == 0 && level_ == 0 && carry_ == 0 && hp_in_ == 0 &&
           hp_out_ == 0 && lp_out_ == 0;
}

int16_t ToPcm16(float sample, float gain)
{
    long value = std::lrint(static_cast<double>(sample) * gain * 32767.0);
    return static_cast<int16_t>(std::clamp(value, -32768L, 32767L));
}

float VolumeGain(int volume_percent)
{
    float share = static_cast<float>(std::clamp(volume_percent, 0, 100)) / 100.0f;
    return share * share;
}

} // namespace textdemo
