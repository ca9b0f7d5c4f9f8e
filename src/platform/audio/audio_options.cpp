/*
 * Declares the sound settings to the command-line parser, tying each one to the AudioOptions
 * member that receives its value.
 */
#include "platform/audio/audio_options.h"

#include "platform/command_line.h"

namespace textdemo {

void AddAudioOptions(CommandLine& line, AudioOptions& options)
{
    const std::string group = "Sound";
    // The default named in this help text is typed by hand, so it has to change together with the
    // initialiser of AudioOptions::mode.
    line.AddChoice<AudioMode>(
        {
            group, "--audio", "MODE",
            "Where the sound plays: auto (an audio device when one opens) or none (default: "
            "auto)"
    },
        {
            {"auto", AudioMode::Auto},
            {"none", AudioMode::None},
        },
        options.mode);
    // The default shown comes from a fresh AudioOptions, so it reads 50 whatever options holds
    // now. The callback keeps a reference, so options must still exist when it runs.
    line.AddWholeNumber({group, "--volume", "N",
                         "Loudness of the audio device, 0-100 (default: " +
                             std::to_string(AudioOptions().volume_percent) + ")"},
                        0, 100, [&options](int64_t percent) {
                            // Narrowing to int loses nothing for values within the bounds 0 to
                            // 100.
                            options.volume_percent = static_cast<int>(percent);
                        });
    line.AddFile({group, "--wav", "FILE",
                  "Write the speaker's sound to FILE as WAV (16-bit PCM, mono, 48 kHz)"},
                 options.wav_path);
}

} // namespace textdemo
