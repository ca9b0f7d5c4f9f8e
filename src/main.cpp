// textdemo: options -> platform set-up -> the show.

#include <cstdio>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "driver/show.h"
#include "platform/delay_entry.h"
#include "platform/options.h"
#include "platform/setup/setup.h"

namespace {

using textdemo::PlatformOptions;

constexpr int kUsageError = 2;

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "textdemo: %s (see textdemo --help)\n", message.c_str());
    return kUsageError;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"textdemo: a text-mode demo of 16 scenes in 80x25 colour text, with a "
                 "square-wave tune.\nAny key ends the show.",
                 "textdemo"};
    app.set_version_flag("--version", std::string("textdemo ") + TEXTDEMO_VERSION);

    PlatformOptions options;
    std::string delay;
    uint32_t seed = 0;
    app.add_flag("--headless", options.headless,
                 "Run on the headless machine: a virtual clock, nothing shown or heard");
    app.add_option("--delay", delay,
                   "Enter N at the delay prompt as if typed (default: read the console)")
        ->type_name("N");
    auto* seed_option =
        app.add_option("--seed", seed, "Seed the random source with N instead of the time of day")
            ->type_name("N");
    app.add_option("--frames", options.frames_path,
                   "Append the 4000 bytes of video memory of every frame to FILE")
        ->type_name("FILE");
    app.add_option("--speaker-log", options.speaker_log_path,
                   "Write the speaker's frequency in Hz (0: silent) at the end of every frame")
        ->type_name("FILE");
    const std::map<std::string, textdemo::ColourDepth> depths = {
        {     "auto",       textdemo::ColourDepth::Auto},
        {       "16",     textdemo::ColourDepth::Ansi16},
        {      "256", textdemo::ColourDepth::Palette256},
        {"truecolor", textdemo::ColourDepth::TrueColour},
    };
    std::string colours = "auto";
    app.add_option("--colors", colours,
                   "Colours to send the terminal: auto (from COLORTERM, TERM and terminfo), 16, "
                   "256 or truecolor")
        ->check(CLI::IsMember({"auto", "16", "256", "truecolor"}).description(""))
        ->type_name("DEPTH");
    app.add_flag("--ice", options.ice,
                 "Show attribute bit 7 as a bright background instead of blinking");
    app.add_option("--record", options.record_path,
                   "Record what the terminal shows as an asciicast v2 file (with --headless: on "
                   "the virtual clock; without a terminal: unseen, on the real clock)")
        ->type_name("FILE.cast");
    std::string audio = "auto";
    app.add_option("--audio", audio,
                   "Sound: auto (an audio device when one opens) or none (default: auto)")
        ->check(CLI::IsMember({"auto", "none"}).description(""))
        ->type_name("MODE");
    app.add_option("--volume", options.volume_percent,
                   "Loudness of the audio device, 0-100 (default: 50)")
        ->check(CLI::Range(0, 100).description(""))
        ->type_name("N");
    app.add_option("--wav", options.wav_path,
                   "Write the speaker's sound to FILE as WAV (16-bit PCM, mono, 48 kHz)")
        ->type_name("FILE");
    app.add_option("--font", options.font_path,
                   "Draw the pictures (window, snapshots, video, page) with this PSF font "
                   "(default: /usr/share/consolefonts/default8x16.psf.gz)")
        ->type_name("FILE");
    app.add_option("--html", options.html_path,
                   "Write a web page that plays what was shown, with its sound, to FILE (one "
                   "self-contained file)")
        ->type_name("FILE");
    app.add_option("--key-at-frame", options.key_at_frame,
                   "Headless: a key is pressed before the key poll of frame N (for tests)")
        ->type_name("N")
        ->needs("--headless");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    if (app.count("--delay") != 0) {
        if (textdemo::ParseDelayEntry(delay).kind != textdemo::EntryKind::Number) {
            return UsageError("--delay: '" + delay + "' is not a 32-bit whole number");
        }
        options.delay_entry = delay;
    }
    options.colours = depths.at(colours);
    if (seed_option->count() != 0) {
        options.seed = seed;
    }
    options.audio = audio == "none" ? textdemo::AudioMode::None : textdemo::AudioMode::Auto;

    if (int status = textdemo::ConfigurePlatform(options); status != 0) {
        return status;
    }
    try {
        textdemo::RunShow();
    } catch (const textdemo::ProgramExit& exit) {
        return exit.code;
    }
}
