#pragma once

// The video's options: the file, its picture's size and its quality, checked
// before the show starts.

#include <string>

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

// Reads "WxH": both even (the picture's colour is stored at half
// resolution), from 320x200 up to 7680x4320.
bool ParseVideoSize(const std::string& text, int& width, int& height);

void AddVideoOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
