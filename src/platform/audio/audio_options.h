#pragma once

// The sound's options: the audio device, its loudness and the WAV capture.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

void AddAudioOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
