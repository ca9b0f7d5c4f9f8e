/*
 * Checks the files that the capture options name, before anything is written to them by this code.
 * Both checks build the same list from the options: one looks for two captures that would share a
 * file, the other for a file that cannot be created.
 */
#include "platform/setup/capture_outputs.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/output_path.h"

namespace textdemo {

namespace {

struct NamedOutput {
    std::string option; // as the command line gave it: "--frames f.bin"
    // Refers to the string inside the options, which must therefore outlive the list.
    const std::string& path;
    OutputWrite how;
    bool snapshot;
};

std::vector<NamedOutput> CaptureOutputs(const PlatformOptions& options)
{
    std::vector<NamedOutput> outputs;
    const auto add = [&](const char* option, const std::string& path, OutputWrite how) {
        // An empty path means that the capture was not asked for.
        if (!path.empty()) {
            outputs.push_back({std::string(option) + " " + path, path, how, false});
        }
    };
    add("--frames", options.dumps.frames_path, OutputWrite::FromFirstFrame);
    add("--speaker-log", options.dumps.speaker_log_path, OutputWrite::FromFirstFrame);
    add("--record", options.terminal.record_path, OutputWrite::FromFirstFrame);
    add("--wav", options.audio.wav_path, OutputWrite::FromFirstFrame);
    add("--video", options.video.path, OutputWrite::FromFirstFrame);
    add("--html", options.page.path, OutputWrite::Whole);
    for (const SnapshotRequest& request : options.snapshots.requests) {
        outputs.push_back({"--snapshot " + std::to_string(request.frame) + ":" + request.path,
                           request.path, OutputWrite::Whole, true});
    }
    return outputs;
}

} // namespace

std::string SharedOutputProblem(const PlatformOptions& options)
{
    const std::vector<NamedOutput> outputs = CaptureOutputs(options);
    std::vector<std::optional<OutputPath>> checked;
    for (const NamedOutput& output : outputs) {
        // One that cannot be made is said so later, on its own.
        std::string problem;
        // A failed check is stored as an empty entry, which keeps the indices of checked in step
        // with those of outputs.
        checked.push_back(CheckOutputPath(output.path, output.how, problem));
    }
    // Compares each pair once and reports the first clash, naming both options as given.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (checked[i] && checked[j] && SameOutput(*checked[i], *checked[j])) {
                return outputs[i].option + " and " + outputs[j].option +
                       " name the same file: give each capture a file of its own";
            }
        }
    }
    return {};
}

bool CheckCaptureOutputs(const PlatformOptions& options)
{
    for (const NamedOutput& output : CaptureOutputs(options)) {
        std::string problem;
        // Snapshots are passed over here, though they do take part in the comparison above. The
        // first failure is printed and ends the check.
        if (!output.snapshot && !CheckOutputPath(output.path, output.how, problem)) {
            std::fprintf(stderr, "textdemo: cannot create %s: %s\n", output.path.c_str(),
                         problem.c_str());
            return false;
        }
    }
    return true;
}

} // namespace textdemo
