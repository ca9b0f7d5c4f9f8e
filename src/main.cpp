// textdemo: options -> platform set-up -> the show.

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/options.h"
#include "platform/setup/program_options.h"
#include "platform/setup/setup.h"

int main(int argc, char** argv)
{
    textdemo::PlatformOptions options;
    if (int status = textdemo::ParseCommandLine(argc, argv, options); status != textdemo::kGoOn) {
        return status;
    }
    options.show_frames = textdemo::ShowFrameCount();
    if (int status = textdemo::ConfigurePlatform(options); status != 0) {
        return status;
    }
    try {
        textdemo::RunShow();
    } catch (const textdemo::ProgramExit& exit) {
        return exit.code;
    }
}
