#pragma once

// The PC speaker as a sound: timer 2 in square-wave mode, rendered as 48 kHz
// samples. Pure: no device, no file, no clock; the sinks feed it tones and
// take its samples.

#include <cstddef>
#include <cstdint>

namespace textdemo {

inline constexpr uint32_t kPitClockHz = 1'193'182;
inline constexpr uint32_t kSampleRateHz = 48'000;
// Peak of the square wave as a fraction of full scale.
inline constexpr double kSpeakerLevel = 0.5;

// The timer's count for a tone of frequency_hz: the input clock divided by it,
// kept to what the 16-bit count register can hold. 0 for silence.
uint32_t PitDivisor(uint16_t frequency_hz);

// The tone the timer really makes for a request of frequency_hz (878 Hz comes
// out as about 878.6 Hz). 0 for silence.
double PitToneHz(uint16_t frequency_hz);

enum class SpeakerShape : uint8_t {
    // The bare square wave.
    Flat,
    // The band of a small PC speaker: a first-order high-pass near 120 Hz (its
    // cone cannot move air below that) and a first-order low-pass near
    // 4.3 kHz. Softens the edges and thins the lowest notes as the real one did.
    SmallSpeaker,
};

class SpeakerSynth {
  public:
    explicit SpeakerSynth(SpeakerShape shape = SpeakerShape::SmallSpeaker);

    // From the next rendered sample on. Restating the tone that sounds changes
    // nothing; a new tone keeps the wave going and its count takes effect at
    // the next half-period boundary, as the timer loads a new count in this
    // mode; silence also begins at the next boundary, so a rest never cuts a
    // half-period short. From silence, the wave starts with a rising edge at
    // the next timer clock.
    void SetTone(uint16_t frequency_hz);

    // The next `frames` samples, each in -1..1 of full scale.
    void Render(float* out, std::size_t frames);

    // No wave sounds, none is about to start and the filters have come to rest:
    // every further sample is exactly 0 until the next tone.
    bool Quiet() const;

  private:
    void Edge(uint64_t at, double& sample);

    SpeakerShape shape_;
    // Time runs in units of 1 / (kSampleRateHz * kPitClockHz) s, so that both
    // sample instants and timer clocks fall on whole units and the pitch is
    // exact over any length of show.
    uint64_t now_ = 0;       // the next sample's instant
    uint64_t next_edge_ = 0; // the next half-period boundary, when one is due
    uint32_t divisor_ = 0;   // the count sounding; 0: no wave
    uint32_t loaded_ = 0;    // the count that takes over at the next edge
    bool high_ = false;
    double level_ = 0; // the square wave now: +1, -1 or 0
    double carry_ = 0; // band-limiting of the last edges, due in the next sample
    double hp_gain_ = 0;
    double hp_pole_ = 0;
    double lp_gain_ = 0;
    double lp_pole_ = 0;
    double hp_in_ = 0;  // high-pass: last input
    double hp_out_ = 0; //            last output, the low-pass's last input
    double lp_out_ = 0; // low-pass: last output
};

// A synthesiser sample scaled by gain (0..1) as a signed 16-bit sample.
int16_t ToPcm16(float sample, float gain);

// The gain for a volume of 0..100 percent: squared, so that equal steps of
// the setting sound about equally loud.
float VolumeGain(int volume_percent);

} // namespace textdemo
