// textdemo: options -> platform set-up -> the show.

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/options.h"
#include "platform/setup/program_options.h"
#include "platform/setup/setup.h"

int main(int argc, char** argv)
{
    textdemo::PlatformOptions options;
    // What the schedule knows of the show's scenes and length, for the
    // options that name or count them and for the progress of a render.
    options.show.show_frames = textdemo::ShowFrameCount();
    for (const textdemo::Scene& scene : textdemo::Schedule()) {
        options.show.scene_frames.push_back(textdemo::SceneFrameCount(scene));
        options.show.scene_names.emplace_back(scene.name);
    }
    if (int status = textdemo::ParseCommandLine(argc, argv, options); status != textdemo::kGoOn) {
        return status;
    }
    if (int status = textdemo::ConfigurePlatform(options); status != 0) {
        return status;
    }
    try {
        textdemo::RunShow();
    } catch (const textdemo::ProgramExit& exit) {
        return exit.code;
    }
}
