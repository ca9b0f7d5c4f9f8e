#pragma once

// Every frame of a whole headless show (--delay 200 --seed 1, the clock at
// noon), as the frame dump records them: what the benchmarks that draw the
// show's frames run over.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/show.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"

namespace textdemo::bench {

using ShowFrame = std::array<uint8_t, kVideoBytes>;

inline std::vector<ShowFrame> RecordShowFrames()
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("textdemo-bench-frames-" + std::to_string(getpid()) + ".bin"))
                           .string();
    PlatformOptions options;
    options.headless.on = true;
    options.show.delay_entry = "200";
    options.show.seed = 1;
    options.headless.start_time_of_day_us = uint64_t{12} * 3600 * 1'000'000;
    options.dumps.frames_path = path;
    if (ConfigurePlatform(options) == 0) {
        try {
            RunShow();
        } catch (const ProgramExit&) {
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    std::vector<ShowFrame> frames(bytes.size() / kVideoBytes);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::copy_n(bytes.data() + k * kVideoBytes, kVideoBytes,
                    reinterpret_cast<char*>(frames[k].data()));
    }
    return frames;
}

// Recorded once a program.
inline const std::vector<ShowFrame>& ShowFrames()
{
    static const std::vector<ShowFrame> frames = RecordShowFrames();
    return frames;
}

} // namespace textdemo::bench
