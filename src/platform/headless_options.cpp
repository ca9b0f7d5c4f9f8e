/*
 * Declares the headless switch and the scripted key press, which depends on that switch.
 */
#include "platform/headless_options.h"

#include "platform/command_line.h"

namespace textdemo {

void AddHeadlessOptions(CommandLine& line, HeadlessOptions& options)
{
    line.AddFlag({"The show", "--headless", "",
                  "Run on the headless machine: a virtual clock, nothing shown or heard"},
                 options.on);
    CLI::Option* key =
        line.AddWholeNumber({"Testing", "--key-at-frame", "N",
                             "With --headless: a key is pressed before the key poll of frame N"},
                            1, UINT32_MAX, [&options](int64_t frame) {
                                // The range 1 to UINT32_MAX makes the cast lossless and keeps 0,
                                // which means no key, from being entered.
                                options.key_at_frame = static_cast<uint32_t>(frame);
                            });
    line.Needs(key, "--headless");
}

} // namespace textdemo
