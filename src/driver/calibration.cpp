#include "driver/calibration.h"

#include "effects/pentagram.h"
#include "platform/numeric.h"
#include "platform/platform.h"

namespace textdemo {

int32_t TimerBase = 0;
int32_t BenchmarkTicks = 0;
int32_t ProposedDelay = 0;

int32_t ReadTicks()
{
    return static_cast<int32_t>(BiosTickCount() & 0xFFFF);
}

void TimerStart()
{
    TimerBase = ReadTicks();
}

int32_t TimerElapsed()
{
    int32_t t = ReadTicks() - TimerBase;
    ConsoleGoto(1, 1);
    ConsoleWriteInt(t);
    ConsoleWriteLine();
    return t;
}

int32_t ProposeDelay(int32_t benchmark_ticks)
{
    int32_t product = benchmark_ticks * 200;
    return static_cast<int32_t>(RoundHalfEven(static_cast<long double>(product) / 24));
}

int32_t CalibrateDelay()
{
    int32_t t0 = TimerElapsed();
    // The workload is the pentagram's full redraw, back to back: nothing is
    // presented and nothing waits, so only drawing is timed. The scene that
    // shows the pentagram initialises it again.
    PentagramInit();
    for (int16_t pass = 1; pass <= 1000; ++pass) {
        PentagramStep();
        PentagramStep();
    }
    int32_t t1 = TimerElapsed();
    BenchmarkTicks = t1 - t0;
    ConsoleGoto(1, 1);
    ConsoleWriteInt(BenchmarkTicks);
    ConsoleWriteLine();
    ProposedDelay = ProposeDelay(BenchmarkTicks);
    ConsoleClear();
    ConsoleWrite("delay value (reasonable: 100-300; calced: ");
    ConsoleWriteInt(ProposedDelay);
    ConsoleWrite(") = ");
    return ConsoleReadInt32();
}

} // namespace textdemo
