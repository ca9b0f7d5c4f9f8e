#pragma once

// The speaker's listeners: an audio device, and a WAV file written on the
// show's clock. Both render the same synthesis.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/options.h"

namespace textdemo {

// About 10.7 ms at 48 kHz: a tone change is heard within one buffer.
inline constexpr uint16_t kDeviceBufferFrames = 512;

// Writes what the speaker sounds as a WAV file (16-bit PCM, mono, 48 kHz),
// rendering up to the clock time of each change of tone and of the close.
// Written at the synthesiser's own level, whatever the device's volume. The
// file takes its name at the first frame drawn; a run that ends before it
// (before the clip's, with `clip`) leaves none. Null, after a message on
// stderr, if the file cannot be created.
std::unique_ptr<ToneSink> MakeWavToneSink(const std::string& path, bool clip);

// Plays the speaker on SDL's default audio device at volume_percent (0..100).
// The tone crosses to the audio thread through an atomic, so neither side
// ever waits for the other. Null when no device opens, with why_not saying why.
std::unique_ptr<ToneSink> MakeSdlToneSink(int volume_percent, std::string& why_not);

class ClipWindow;

// Appends the sinks the options ask for; the WAV keeps only the clip, when
// there is one. Returns 0, or the exit status after a
// message on stderr (a WAV file that cannot be created). The headless machine
// never opens a device; with --audio=auto a device that cannot be opened
// leaves the show silent and sets note to the line that says why.
int OpenToneSinks(const PlatformOptions& options, const std::shared_ptr<const ClipWindow>& clip,
                  std::vector<std::unique_ptr<ToneSink>>& sinks, std::string& note);

} // namespace textdemo
