#include "music/sequencer.h"

#include "music/tunes.h"
#include "platform/platform.h"

namespace textdemo {

int16_t TuneASpeed = 0;
int16_t TuneBSpeed = 0;
int32_t MusicCounter = 0;
int16_t PitchToggle = 0;

void PlayNote(int32_t frequency_hz)
{
    // The tunes produce 65..1866 Hz, well inside the tone service's range.
    if (frequency_hz > 0) {
        SpeakerTone(static_cast<uint16_t>(frequency_hz));
    } else {
        SpeakerOff();
    }
}

void TickTuneA()
{
    if (MusicCounter < int32_t{TuneASpeed} * kTuneARows) {
        ++MusicCounter;
    } else {
        MusicCounter = 1;
        PitchToggle = static_cast<int16_t>((PitchToggle + 1) % 2);
    }
    const int32_t row = (MusicCounter - 1) / TuneASpeed + 1;
    const int32_t frequency_hz = TuneA[static_cast<std::size_t>(row - 1)];
    // A note is restated on every tick of its row; rows of 1 let it ring on.
    if (frequency_hz > 1) {
        PlayNote(frequency_hz * (PitchToggle + 2));
    }
}

void TickTuneB()
{
    if (MusicCounter < int32_t{TuneBSpeed} * kTuneBRows) {
        ++MusicCounter;
    } else {
        MusicCounter = 1;
    }
    const int32_t row = (MusicCounter - 1) / TuneBSpeed + 1;
    PlayNote(TuneB[static_cast<std::size_t>(row - 1)]);
}

void ResetTune()
{
    MusicCounter = 0;
}

} // namespace textdemo
