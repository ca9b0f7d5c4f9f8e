#pragma once

// The speaker sequencer: one tick per frame, each tune row held for the
// tune's speed in frames. Both tunes share one counter, so switching tunes
// goes through ResetTune.

#include <cstdint>

namespace textdemo {

// Frames per row; the start-up sets 9 and 4.
extern int16_t TuneASpeed;
extern int16_t TuneBSpeed;
// Ticks into the current pass, 1 .. speed x rows while a tune plays; 0 means
// the next tick plays row 1.
extern int32_t MusicCounter;
// 0 or 1: TuneA sounds at factor PitchToggle + 2, flipped at every wrap.
extern int16_t PitchToggle;

inline constexpr int16_t kTuneASpeedAtStart = 9;
inline constexpr int16_t kTuneBSpeedAtStart = 4;

// Starts a tone of frequency_hz (above 0), or silences the speaker.
void PlayNote(int32_t frequency_hz);

void TickTuneA();
void TickTuneB();

// The next tick of either tune plays its row 1. The pitch factor and the tone
// that sounds now are left as they are.
void ResetTune();

} // namespace textdemo
