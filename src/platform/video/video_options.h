#pragma once

// The video options of the command line, checked before the show starts.

#include <string>

#include "platform/options.h"

namespace textdemo {

// Reads "WxH": both even (the picture's colour is stored at half
// resolution), from 320x200 up to 7680x4320.
bool ParseVideoSize(const std::string& text, int& width, int& height);

// What is wrong with the video options for the command line, in a few words
// (no prefix); empty when nothing is.
std::string VideoOptionsProblem(const PlatformOptions& options);

} // namespace textdemo
