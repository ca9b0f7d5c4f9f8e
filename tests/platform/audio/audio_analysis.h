#pragma once

// Measurements on rendered sound for the audio tests: pitch from zero
// crossings, the level of one frequency, and the samples of WAV and raw PCM
// bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/speaker_synth.h"

namespace textdemo::testing {

// The fundamental of a periodic signal from its rising zero crossings, each
// placed between samples by linear interpolation; over a long window the
// error is far below 0.01 Hz. 0 when fewer than two crossings are found.
inline double MeasureToneHz(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    double first = -1;
    double last = -1;
    std::size_t crossings = 0;
    for (std::size_t i = begin + 1; i < end && i < samples.size(); ++i) {
        double before = samples[i - 1];
        double after = samples[i];
        if (before < 0 && after >= 0) {
            double at = static_cast<double>(i - 1) + before / (before - after);
            if (crossings == 0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    return static_cast<double>(crossings - 1) * kSampleRateHz / (last - first);
}

// The amplitude of the component at frequency_hz, through a Hann window (so
// that strong components a few tens of Hz away do not leak into it).
inline double ComponentLevel(const std::vector<float>& samples, std::size_t begin, std::size_t end,
                             double frequency_hz)
{
    const double n = static_cast<double>(end - begin);
    const double step = 2 * std::numbers::pi * frequency_hz / kSampleRateHz;
    double re = 0;
    double im = 0;
    double weight = 0;
    for (std::size_t i = begin; i < end; ++i) {
        double k = static_cast<double>(i - begin);
        double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
        re += w * samples[i] * std::cos(step * k);
        im -= w * samples[i] * std::sin(step * k);
        weight += w;
    }
    return 2 * std::hypot(re, im) / weight;
}

inline double Decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

inline uint32_t Le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

inline uint16_t Le16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Little-endian signed 16-bit samples from byte `from` on, as -1..1.
inline std::vector<float> Pcm16Samples(const std::vector<uint8_t>& bytes, std::size_t from)
{
    std::vector<float> samples;
    for (std::size_t at = from; at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<float>(static_cast<int16_t>(Le16(bytes, at))) / 32767.0f);
    }
    return samples;
}

inline std::size_t SamplesAtMs(double ms)
{
    return static_cast<std::size_t>(ms * kSampleRateHz / 1000);
}

} // namespace textdemo::testing
