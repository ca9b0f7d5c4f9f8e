#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/raster/crt.h"
#include "platform/video/framed_picture.h"
#include "platform/video/stretch_pipeline.h"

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
#if defined(__SANITIZE_ADDRESS__)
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
    EXPECT_EQ(flat, CrtRenderer::Bytes(720, 400, 1440, 1080, CrtShape::Flat));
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

} // namespace
} // namespace textdemo
