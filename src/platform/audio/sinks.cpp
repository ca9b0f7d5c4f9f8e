/*
 * Turns the audio options into speaker listeners appended to the caller's list, the WAV writer
 * before the sound device, so a failed WAV returns before any device is opened.
 */
#include "platform/audio/sinks.h"

#include "platform/clip.h"

namespace textdemo {

int OpenToneSinks(const PlatformOptions& options, const std::shared_ptr<const ClipWindow>& clip,
                  std::vector<std::unique_ptr<ToneSink>>& sinks, std::string& note)
{
    if (!options.audio.wav_path.empty()) {
        // The flag only words the report of a run that ended before its first frame; the clip
        // itself goes to the wrapper below.
        std::unique_ptr<ToneSink> wav = MakeWavToneSink(options.audio.wav_path, clip != nullptr);
        if (!wav) {
            return 1;
        }
        sinks.push_back(clip ? ClipToneSink(std::move(wav), clip) : std::move(wav));
    }
    if (options.audio.mode == AudioMode::Auto && !options.headless.on) {
        std::string why_not;
        if (std::unique_ptr<ToneSink> device =
                MakeSdlToneSink(options.audio.volume_percent, why_not)) {
            sinks.push_back(std::move(device));
        } else {
            note = "textdemo: no sound: " + why_not;
        }
    }
    return 0;
}

} // namespace textdemo
