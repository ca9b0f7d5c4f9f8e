// A finished MP4 states its length before its fragments, where a player
// that reads no further (a browser's) finds it, and its index still points
// at every fragment.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/mp4_duration.h"
#include "platform/video/video_file.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

uint32_t Read32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | uint32_t{bytes[at + 3]};
}

// Where the first box of `type` starts, searching the whole file's bytes.
std::size_t Find(const std::vector<uint8_t>& bytes, const char* type, std::size_t from = 0)
{
    for (std::size_t at = from + 4; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], type, 4) == 0) {
            return at - 4;
        }
    }
    return std::string::npos;
}

TEST(Mp4Length, AFinishedFileStatesItsLengthAndItsIndexStillHolds)
{
    const fs::path dir = testing::TempPath(".d");
    fs::create_directories(dir);
    const std::string path = (dir / "show.mp4").string();
    // 350 frames: 7 s, four fragments.
    testing::ShellResult run = testing::RunTextdemo(
        "--headless --delay 200 --seed 1 --key-at-frame 351 --video-size 720x400 --video " + path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "textdemo: " + path + " holds the show up to 0:07 (frame 350)\n");
    const std::vector<uint8_t> bytes = testing::ReadBytes(path);

    const std::size_t mvhd = Find(bytes, "mvhd");
    const std::size_t mehd = Find(bytes, "mehd");
    ASSERT_NE(mvhd, std::string::npos);
    ASSERT_NE(mehd, std::string::npos) << "no fragments' length";
    ASSERT_LT(mehd, Find(bytes, "moof"));
    EXPECT_EQ(Read32(bytes, mvhd + 20), 1000u); // the movie's time scale: milliseconds
    EXPECT_EQ(Read32(bytes, mvhd + 24), 7000u);
    EXPECT_EQ(bytes[mehd + 8], 1);
    EXPECT_EQ(Read32(bytes, mehd + 16), 7000u);

    // Every fragment the index names, for each track, is where it says.
    std::size_t named = 0;
    for (std::size_t tfra = Find(bytes, "tfra"); tfra != std::string::npos;
         tfra = Find(bytes, "tfra", tfra + 8)) {
        ASSERT_EQ(bytes[tfra + 8], 1); // 64-bit times and offsets
        const uint32_t widths = Read32(bytes, tfra + 16);
        const uint32_t entries = Read32(bytes, tfra + 20);
        const std::size_t numbers =
            ((widths >> 4 & 3) + 1) + ((widths >> 2 & 3) + 1) + ((widths & 3) + 1);
        for (uint32_t i = 0; i < entries; ++i) {
            const std::size_t entry = tfra + 24 + i * (16 + numbers);
            const uint64_t offset =
                uint64_t{Read32(bytes, entry + 8)} << 32 | Read32(bytes, entry + 12);
            ASSERT_LT(offset + 8, bytes.size());
            EXPECT_EQ(std::memcmp(&bytes[offset + 4], "moof", 4), 0) << "entry " << i;
            ++named;
        }
    }
    EXPECT_GE(named, 6u);

    testing::DecodedVideo video = testing::DecodeVideo(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 350u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// What is not an MP4's description, or an index that is not one, is left
// alone.
TEST(Mp4Length, LeavesWhatItDoesNotKnow)
{
    std::size_t moov_end = 0;
    EXPECT_FALSE(StateMp4Length(
        {
            0, 0, 0, 8, 'f', 'r', 'e', 'e'
    },
        {{1, 1}}, moov_end));
    std::vector<uint8_t> not_an_index = {0, 0, 0, 8, 'm', 'o', 'o', 'v'};
    EXPECT_FALSE(ShiftMp4Index(not_an_index, 20));
    EXPECT_FALSE(StateMp4FileLength("/nonexistent/show.mp4", {
                                                                 {1, 1}
    }));
}

} // namespace
} // namespace textdemo
