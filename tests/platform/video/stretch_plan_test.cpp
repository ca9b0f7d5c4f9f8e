#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster/crt.h"
#include "platform/raster/font.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/text_mode.h"
#include "platform/video/encoder.h"
#include "platform/video/ffmpeg.h"
#include "platform/video/stretch.h"
#include "platform/video/stretch_pipeline.h"
#include "support/files.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

// The heap in use, small blocks and mapped ones.
uint64_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a renderer says it holds is what it takes, once it has drawn twice
// (the curved tube tables its warp then), within a tenth.
TEST(TubeMemory, TheEstimateIsWhatARendererTakes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep the heap's accounts themselves";
#endif
    struct Case {
        int width, height;
        CrtShape shape;
    };
    const Case cases[] = {
        {1440, 1080,   CrtShape::Flat},
        {1440, 1080, CrtShape::Curved},
        { 960,  720, CrtShape::Curved},
    };
    const std::vector<uint32_t> source(720u * 400u, 0x00AA5500);
    std::vector<uint32_t> changed = source;
    changed[200 * 720 + 360] = 0x00FFFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint32_t> out(static_cast<std::size_t>(c.width) * c.height);
        const uint64_t before = HeapBytes();
        auto crt = std::make_unique<CrtRenderer>(720, 400, c.width, c.height, c.shape);
        crt->Render(source.data(), out.data());
        crt->RenderRows(changed.data(), out.data(), 200, 201);
        const auto taken = static_cast<double>(HeapBytes() - before);
        const auto said =
            static_cast<double>(CrtRenderer::Bytes(720, 400, c.width, c.height, c.shape));
        EXPECT_NEAR(said / taken, 1.0, 0.1) << said << " said, " << taken << " taken";
    }
}

// The estimate is worked out from the same list of buffers the renderer
// allocates by: once it has drawn twice, exactly what its buffers hold, at
// sizes that double, triple, blend and shrink the raster's columns (each
// sizes the lines and the glow's runs its own way). Before the second
// picture the curved tube holds less: its warp is not tabled yet.
TEST(TubeMemory, TheEstimateIsWhatTheBuffersHold)
{
    struct Case {
        int width, height;
        CrtShape shape;
    };
    const Case cases[] = {
        {1440, 1080,   CrtShape::Flat},
        {1440, 1080, CrtShape::Curved},
        {2160, 1620,   CrtShape::Flat},
        {1000,  750, CrtShape::Curved},
        { 721,  541,   CrtShape::Flat},
        { 640,  480, CrtShape::Curved},
    };
    const std::vector<uint32_t> source(720u * 400u, 0x00AA5500);
    std::vector<uint32_t> changed = source;
    changed[200 * 720 + 360] = 0x00FFFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.shape == CrtShape::Flat ? " flat" : " curved"));
        const uint64_t said = CrtRenderer::Bytes(720, 400, c.width, c.height, c.shape);
        std::vector<uint32_t> out(static_cast<std::size_t>(c.width) * c.height);
        CrtRenderer crt(720, 400, c.width, c.height, c.shape);
        crt.Render(source.data(), out.data());
        if (c.shape == CrtShape::Curved) {
            EXPECT_LT(crt.HeldBytes(), said);
        }
        crt.RenderRows(changed.data(), out.data(), 200, 201);
        EXPECT_EQ(crt.HeldBytes(), said);
    }
}

// Under a limit of memory, a tube in each worker's picture leaves room for
// fewer workers; a picture too small for the beams has none.
TEST(TubeMemory, TheVideosPlanCountsEachWorkersTube)
{
    const Size raster{720, 400};
    const Size frame{1440, 1080};
    EXPECT_EQ(FramedPicture::RendererBytes(raster, frame, PictureAspect::FourThree, std::nullopt),
              0u);
    EXPECT_EQ(FramedPicture::RendererBytes(raster, {640, 360}, PictureAspect::FourThree,
                                           CrtShape::Curved),
              0u);
    const uint64_t flat =
        FramedPicture::RendererBytes(raster, frame, PictureAspect::FourThree, CrtShape::Flat);
    const uint64_t curved =
        FramedPicture::RendererBytes(raster, frame, PictureAspect::FourThree, CrtShape::Curved);
    EXPECT_GT(flat, 0u);
    EXPECT_GT(curved, flat);

    VideoSettings settings;
    UsableResources usable;
    usable.cores = 15;
    usable.memory = MemoryLimit{uint64_t{1} << 30, uint64_t{1} << 30, true, "1 GB"};
    const auto plain = PlanStretchWorkers(settings, usable, 0);
    const auto tube = PlanStretchWorkers(settings, usable, 0, curved);
    EXPECT_GT(plain.workers, 1u);
    EXPECT_LT(tube.workers, plain.workers);
    // Without a limit, the machine's memory: a quarter of it for the
    // workers.
    usable.memory.reset();
    const uint64_t machine = uint64_t{2} << 30;
    EXPECT_LT(PlanStretchWorkers(settings, usable, machine, curved).workers,
              PlanStretchWorkers(settings, usable, machine).workers);
}

// A limit of threads is counted as memory is: the workers and their
// encoders' own threads (one more each for an encoder's look-ahead) fit in
// what it leaves besides the muxer and the watchdog, one worker at least.
TEST(StretchPlan, ALimitOfThreadsIsCountedAsMemoryIs)
{
    struct Case {
        int width, height;
        std::size_t cores;
        // The machine's memory: 1 GB leaves room for one encoder of the
        // large picture, which then gets threads of its own.
        uint64_t machine;
        std::size_t spare;
        std::size_t workers;
        int threads;
    };
    const uint64_t gigabyte = uint64_t{1} << 30;
    const Case cases[] = {
        { 720,  400, 15,        0,   0,  1, 1},
        { 720,  400, 15,        0,   3,  1, 1},
        { 720,  400, 15,        0,   5,  3, 1},
        { 720,  400, 15,        0,  20, 12, 1},
        { 720,  400,  4,        0, 100,  3, 1},
        {1440, 1080, 15, gigabyte, 100,  1, 8},
        {1440, 1080, 15, gigabyte,   5,  1, 2},
        {1440, 1080, 15, gigabyte,   4,  1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.spare) + " spare");
        VideoSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        UsableResources usable;
        usable.cores = c.cores;
        usable.threads = ThreadLimit{c.spare, "test"};
        const StretchWorkers plan = PlanStretchWorkers(settings, usable, c.machine);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.threads, c.threads);
    }
}

// Screens that change every frame as the show's do: text scrolling a row at
// a time over blocks of colour, some of it blinking.
std::vector<uint8_t> ChangingCells(std::size_t pictures)
{
    std::vector<uint8_t> cells(pictures * kVideoBytes);
    for (std::size_t p = 0; p < pictures; ++p) {
        for (std::size_t cell = 0; cell < kVideoBytes / 2; ++cell) {
            const std::size_t row = cell / 80;
            const std::size_t column = cell % 80;
            cells[p * kVideoBytes + cell * 2] = static_cast<uint8_t>('A' + (row + p + column) % 50);
            cells[p * kVideoBytes + cell * 2 + 1] =
                static_cast<uint8_t>((column / 8 + row / 5 + p / 3) % 128 | (cell % 97 == 0) << 7);
        }
    }
    return cells;
}

// The heap's peak while `run` runs, above what it held before, sampled
// every millisecond.
uint64_t PeakHeapGrowth(const std::function<void()>& run)
{
    const uint64_t before = HeapBytes();
    std::atomic<bool> done = false;
    std::atomic<uint64_t> peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), HeapBytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run();
    done.store(true);
    sampler.join();
    return peak.load() - before;
}

// What the plan counts for a worker is what one really takes as it encodes
// a stretch of show-like screens (its encoder, raster, picture and tube),
// within a tenth: with too low a count a limit of memory would end renders
// the plan said fit, with too high a one it would give them fewer workers
// than they could have. (Measured: 102 %, 99 % and 100 % of the count.)
TEST(StretchPlan, AWorkerTakesWhatThePlanCountsForIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep the heap's accounts themselves";
#endif
    struct Case {
        const char* ending;
        int width, height;
        std::optional<CrtShape> crt;
    };
    const Case cases[] = {
        { ".mp4", 1440, 1080, CrtShape::Curved},
        {".webm", 1440, 1080,     std::nullopt},
        { ".mp4",  960,  720,   CrtShape::Flat},
    };
    std::string why;
    ASSERT_TRUE(LoadFfmpeg(why)) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ending) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + (c.crt ? " tube" : ""));
        const std::string path = testing::TempPath(c.ending);
        VideoSettings settings;
        settings.container = *ContainerForPath(path);
        settings.width = c.width;
        settings.height = c.height;
        VideoEncoder file;
        ASSERT_TRUE(file.Open(path, settings)) << file.Error();
        ASSERT_TRUE(file.Start(20)) << file.Error();

        StretchDrawing drawing;
        drawing.font = testing::DefaultFont();
        drawing.crt = c.crt;
        drawing.settings = settings;
        drawing.settings.threads = 1; // as the plan gives each worker under a limit
        drawing.frame_ms = 20;
        Stretch stretch;
        const std::size_t pictures = 40;
        const std::vector<uint8_t> cells = ChangingCells(pictures);
        for (std::size_t i = 0; i < pictures; ++i) {
            stretch.Add(cells.data() + i * kVideoBytes, i % 20 < 10, static_cast<int64_t>(i), 1);
        }
        const std::atomic<bool> keep_going = false;
        const uint64_t taken =
            PeakHeapGrowth([&] { EXPECT_TRUE(EncodeStretch(stretch, drawing, file, keep_going)); });
        EXPECT_EQ(stretch.error, "");
        EXPECT_GT(stretch.encoded.packets.size(), pictures / 2);

        const uint64_t tube =
            FramedPicture::RendererBytes({kRasterWidth, 25 * drawing.font.height},
                                         {c.width, c.height}, PictureAspect::FourThree, c.crt);
        const uint64_t counted = StretchWorkerBytes(settings, tube);
        EXPECT_NEAR(static_cast<double>(taken) / static_cast<double>(counted), 1.0, 0.1)
            << (taken >> 20) << " MB taken, " << (counted >> 20) << " MB counted";
        file.Finish();
        std::remove(path.c_str());
    }
}

} // namespace
} // namespace textdemo
