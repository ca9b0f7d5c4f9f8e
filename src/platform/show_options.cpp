/*
 * Declares the show's options on a command line and ties each to a callback that stores or uses
 * what was typed. The callbacks keep a reference to the ShowOptions, so it must outlive the
 * parsing. Scene frames and names are read both while declaring, for the help and the offered
 * words, and later, when a clip is parsed or the scenes are listed.
 */
#include "platform/show_options.h"

#include "platform/clip.h"
#include "platform/command_line.h"
#include "platform/delay_entry.h"
#include "platform/scene_list.h"

namespace textdemo {

namespace {

// The pace the show was made for, at which --list-scenes gives the scenes'
// times.
constexpr int32_t kListedDelayValue = 200;

// Parses the clip's text twice: once to store the range, and once in the final check to get the
// message for a bad one.
void AddClipOption(CommandLine& line, ShowOptions& options, const std::string& group)
{
    std::string by = "by its number N";
    // Three scenes give "by its number N (1-3)"; with no frames known the range is left out.
    if (!options.scene_frames.empty()) {
        by += " (1-" + std::to_string(options.scene_frames.size()) + ")";
    }
    by += " or its NAME (";
    // The last name is told by its address, not its text, so a repeated name cannot end the list
    // early: names A and B give "A, B; ".
    for (const std::string& name : options.scene_names) {
        by += name + (&name == &options.scene_names.back() ? "; " : ", ");
    }
    by += "see --list-scenes)";
    CLI::Option* clip = line.AddValue(
        {group, "--clip", "FIRST-LAST|scene:N|scene:NAME",
         "Play or capture only show frames FIRST to LAST (counted from 1, as --frames and "
         "--snapshot count them), or one scene, " +
             by +
             ": what is watched, and what --video, --html, --record and --wav keep, picture and "
             "sound together, the sound from the tune's state at FIRST; the show still runs "
             "from its start, unseen up to FIRST when watched, and a watched clip ends after "
             "LAST"},
        "FIRST-LAST, scene:N or scene:NAME", ValueKind::Text,
        // Checked below, where the message can say what is wrong with it.
        [](const std::string&) { return true; },
        [&options](const std::string& text) {
            // Dropped here; the check below parses the same text again and returns its message.
            std::string problem;
            options.clip = ParseClip(text, options.scene_frames, options.scene_names,
                                     options.show_frames, problem);
        });
    std::vector<std::string> scenes;
    for (std::size_t k = 1; k <= options.scene_frames.size(); ++k) {
        scenes.push_back("scene:" + std::to_string(k));
    }
    for (const std::string& name : options.scene_names) {
        scenes.push_back("scene:" + name);
    }
    line.Offer(clip, scenes);
    // The bounds, once every argument is read.
    CommandLine::Check(clip, [&options](const std::string& text) {
        std::string problem;
        ParseClip(text, options.scene_frames, options.scene_names, options.show_frames, problem);
        return problem;
    });
}

} // namespace

void AddShowOptions(CommandLine& line, ShowOptions& options)
{
    const std::string group = "The show";
    // Kept as the text typed, not as a number, because it stands in for an entry at the prompt.
    line.AddValue(
        {group, "--delay", "N",
         "Enter N at the delay prompt as if typed (default: read the console)"},
        "a 32-bit whole number", ValueKind::Text,
        [](const std::string& value) { return ParseDelayEntry(value).kind == EntryKind::Number; },
        [&options](const std::string& value) { options.delay_entry = value; });
    // The bounds make the narrowing cast lossless: 4294967295 still fits in 32 unsigned bits.
    line.AddWholeNumber({group, "--seed", "N",
                         "Seed the random source with N, 0-4294967295, instead of the time of day"},
                        0, UINT32_MAX,
                        [&options](int64_t seed) { options.seed = static_cast<uint32_t>(seed); });
    line.AddAnswerFlag({group, "--list-scenes", "",
                        "Print the show's scenes, each with its name, frames and times at "
                        "--delay 200, and exit"},
                       [&options] {
                           // The help text above spells out this delay as 200, so the two must
                           // change together.
                           return SceneListing(options.scene_names, options.scene_frames,
                                               kListedDelayValue);
                       });
    AddClipOption(line, options, group);
}

} // namespace textdemo
