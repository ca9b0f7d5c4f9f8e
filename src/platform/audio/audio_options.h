#pragma once

// The sound's options: the audio device, its loudness and the WAV capture.

#include <cstdint>
#include <string>

namespace textdemo {

class CommandLine;

enum class AudioMode : uint8_t { Auto, None };

struct AudioOptions {
    AudioMode mode = AudioMode::Auto;
    int volume_percent = 50;
    std::string wav_path;
    friend bool operator==(const AudioOptions&, const AudioOptions&) = default;
};

void AddAudioOptions(CommandLine& line, AudioOptions& options);

} // namespace textdemo
