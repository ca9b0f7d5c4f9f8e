#pragma once

// The start-up calibration: time a fixed drawing workload with the BIOS tick
// count, propose a delay value from it, and read the one the viewer types.

#include <cstdint>

namespace textdemo {

extern int32_t TimerBase;
extern int32_t BenchmarkTicks;
extern int32_t ProposedDelay;

// The low 16 bits of the BIOS tick count since midnight (DX).
int32_t ReadTicks();
void TimerStart();
// Ticks since TimerStart, with no correction for a wrap of the reading;
// written at the top-left corner of the console before it is returned.
int32_t TimerElapsed();
// Times the workload, shows the proposal at the prompt and returns the value
// the viewer types (the proposal is only shown, never used).
int32_t CalibrateDelay();

// round(ticks x 200 / 24), the product in 32-bit integers.
int32_t ProposeDelay(int32_t benchmark_ticks);

} // namespace textdemo
