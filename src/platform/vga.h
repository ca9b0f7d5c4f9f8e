#pragma once

// Facts of the VGA's text mode that every way of showing it shares.

#include <array>
#include <cstdint>

namespace textdemo {

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour 6 is brown: the VGA halves the green of dark yellow.
inline constexpr std::array<Rgb, 16> kVgaPalette = {
    {
     {0x00, 0x00, 0x00},
     {0x00, 0x00, 0xAA},
     {0x00, 0xAA, 0x00},
     {0x00, 0xAA, 0xAA},
     {0xAA, 0x00, 0x00},
     {0xAA, 0x00, 0xAA},
     {0xAA, 0x55, 0x00},
     {0xAA, 0xAA, 0xAA},
     {0x55, 0x55, 0x55},
     {0x55, 0x55, 0xFF},
     {0x55, 0xFF, 0x55},
     {0x55, 0xFF, 0xFF},
     {0xFF, 0x55, 0x55},
     {0xFF, 0x55, 0xFF},
     {0xFF, 0xFF, 0x55},
     {0xFF, 0xFF, 0xFF},
     }
};

// Mode 3 scans 449 lines of 900 dots at 28.322 MHz: 70.086 frames a second.
inline constexpr uint32_t kVgaDotClockHz = 28'322'000;
inline constexpr uint32_t kVgaDotsPerFrame = 900 * 449;

// Attribute bit 7 blinks: the foreground shows for 16 vertical retraces and
// hides for 16.
inline constexpr uint32_t kBlinkHalfPeriodFrames = 16;

} // namespace textdemo
