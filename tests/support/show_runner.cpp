/*
 * Configures the platform and runs the show in-process, turning the exit thrown by the show into a
 * returned status; the options built here give such runs a fixed seed and clock.
 */
#include "support/show_runner.h"

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/setup/setup.h"

namespace textdemo::testing {

int RunProgram(const PlatformOptions& options)
{
    if (int status = ConfigurePlatform(options); status != 0) {
        return status;
    }
    try {
        RunShow();
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
}

PlatformOptions HeadlessOptions(const char* delay)
{
    PlatformOptions options;
    options.headless.on = true;
    options.show.delay_entry = delay;
    options.show.seed = 1;
    // Noon is 43,200,000,000 microseconds, which needs a 64-bit product.
    options.headless.start_time_of_day_us = uint64_t{12} * 3600 * 1'000'000;
    options.show.show_frames = ShowFrameCount();
    return options;
}

} // namespace textdemo::testing
