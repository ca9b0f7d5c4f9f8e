#pragma once

// The one interface between the show and the machine it runs on. The show calls
// these free functions; which backends stand behind them (terminal or headless
// screen, audio device, capture files) is chosen once, by ConfigurePlatform.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text_mode.h"

namespace textdemo {

inline constexpr uint16_t kVideoSegment = 0xB800;

// Platform initialisation of the console, keyboard and timer services; the
// first thing the show does.
void StartPlatform();

// Text screen: copy a block into text video memory at segment 0xB800 from
// offset 0, and hide the text cursor.
void CopyToVideoMemory(const uint8_t* bytes, std::size_t count);
void HideCursor();

// Console, writing into the same video memory (attribute 7).
void ConsoleClear();
void ConsoleGoto(int16_t column, int16_t row);
void ConsoleWrite(std::string_view text);
void ConsoleWriteInt(int32_t value);
void ConsoleWriteLine();
// Reads one line as a signed 32-bit integer; a malformed entry ends the
// program with run-time error 106.
int32_t ConsoleReadInt32();

// Keyboard: is a key waiting? The key is left in the buffer.
bool KeyWaiting();

// Timing.
void DelayMs(uint16_t ms);
// The BIOS time-of-day count (interrupt 1Ah, function 00h): ticks since
// midnight at 1193182 / 65536 Hz, in CX:DX.
uint32_t BiosTickCount();

// PC speaker.
void SpeakerTone(uint16_t frequency_hz);
void SpeakerOff();

// Pseudo-random integers.
void SeedRandomFromClock();
// A uniform integer in 0..n-1 (n >= 1).
int32_t RandomBelow(int32_t n);

// Ends the program with an exit code: restores the screen, silences the
// speaker, closes the capture files. Does not return.
[[noreturn]] void ExitProgram(int code);

// Capture points of the frame cycle: after the frame's presentation (or where
// it would be), and after its tune tick.
void FrameDrawn();
void FrameEnded();
// A capture point before a scene's actions: captures that mark where scenes
// begin (a player's seek bar) learn it here.
void SceneStarted();

} // namespace textdemo
