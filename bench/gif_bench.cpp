// The animated GIF of the show's worst stretch: frames 2501-3000 (10 s of
// the plasma, counted from 1) at the default 720x540, through the capture
// as a run writes it; and the writer alone, each frame coded one way or the
// shorter of two.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"
#include "platform/video/gif_sink.h"
#include "platform/video/gif_writer.h"
#include "show_frames.h"

namespace {

using textdemo::bench::ShowFrames;

// Index of the first frame used. The benchmarks read frames[2500] to frames[2999], so both check
// that the show holds at least 3000 frames before they start.
inline constexpr std::size_t kFirst = 2500; // frame 2501, counted from 1
inline constexpr std::size_t kCount = 500;
inline constexpr uint64_t kFrameUs = 20'000;

void BM_GifPlasmaCapture(benchmark::State& state)
{
    const auto& frames = ShowFrames();
    const std::optional<textdemo::Font> font = textdemo::LoadPictureFont("");
    // Checked before the loop, since the code below indexes the frames without a bounds check and
    // dereferences the font.
    if (frames.size() < kFirst + kCount || !font) {
        state.SkipWithError("no show frames or no font");
        return;
    }
    // The process id keeps two runs at the same time from writing to one file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("textdemo-gif-bench-" + std::to_string(getpid()) + ".gif"))
                                 .string();
    for (auto _ : state) {
        textdemo::PlatformOptions options;
        options.headless.on = true;
        options.video.path = path;
        // A new sink for each iteration, so the time covers opening the file, coding all the
        // frames and closing it. Every iteration writes to the same path.
        std::unique_ptr<textdemo::CaptureSink> sink = textdemo::MakeGifSink(options, *font);
        if (!sink) {
            state.SkipWithError("the GIF could not be made");
            break;
        }
        // The clip's clock does not start at 0.
        const uint64_t start_us = kFirst * kFrameUs;
        // Frame k is stamped 50 s + k * 20 ms: the first at 50.00 s, the last at 59.98 s. Closing
        // at 60.00 s leaves the last frame a full 20 ms.
        for (std::size_t k = 0; k < kCount; ++k) {
            sink->FrameDrawn(frames[kFirst + k].data(), start_us + k * kFrameUs);
        }
        if (!sink->Close(start_us + kCount * kFrameUs)) {
            state.SkipWithError("the GIF was not written");
            break;
        }
    }
    // The overloads taking an error code do not throw, so a skipped run that left no file still
    // gets through the cleanup.
    std::error_code error;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, error)) / 1e6;
    std::filesystem::remove(path, error);
}

// The writer alone, on the raster scaled as the capture scales it.
void BM_GifPlasmaWriter(benchmark::State& state)
{
    const bool try_both = state.range(0) != 0;
    const auto& frames = ShowFrames();
    const std::optional<textdemo::Font> font = textdemo::LoadPictureFont("");
    if (frames.size() < kFirst + kCount || !font) {
        state.SkipWithError("no show frames or no font");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The raster keeps its last picture, so it is made anew here; otherwise a later iteration
        // would start from frame 3000 and have different changes to code.
        textdemo::Raster raster(*font, false);
        textdemo::FramedPicture picture = textdemo::FramedPicture::Indexed(
            {raster.Width(), raster.Height()}, textdemo::kGifDefaultSize,
            textdemo::PictureAspect::FourThree);
        textdemo::GifFrames gif(textdemo::kGifDefaultSize.width, textdemo::kGifDefaultSize.height);
        gif.SetTryBoth(try_both);
        std::vector<uint8_t> out =
            textdemo::GifHeader(textdemo::kGifDefaultSize.width, textdemo::kGifDefaultSize.height);
        for (std::size_t k = 0; k < kCount; ++k) {
            // The raster must be updated first: the row range passed on is the one this update
            // changed. A frame is added even when nothing changed.
            raster.Update(frames[kFirst + k].data(), textdemo::BlinkVisible(k * kFrameUs));
            picture.UpdateIndices(raster.Indices(), raster.ChangedFirstRow(),
                                  raster.ChangedLastRow());
            gif.Add(picture.Indices(), 2, out);
        }
        // The trailer ends the GIF, so the size counts a complete one, header included, held in
        // memory and never written to disk.
        out.push_back(textdemo::kGifTrailer);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

} // namespace

// Real time also counts waiting for the disk, which CPU time would miss.
BENCHMARK(BM_GifPlasmaCapture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GifPlasmaWriter)
    ->ArgName("try_both")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
