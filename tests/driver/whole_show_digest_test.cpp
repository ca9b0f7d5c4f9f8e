// The whole show's dumps, byte for byte: digests of the frames and the
// speaker log of one seeded run, taken from the program before its repeated
// trigonometry was tabled. Any change to a single byte of the show fails here.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/show_runner.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits.
uint64_t Digest(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325;
    for (char byte : bytes) {
        hash ^= static_cast<uint8_t>(byte);
        hash *= 0x100000001b3;
    }
    return hash;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WholeShowDigest, FramesAndSpeakerLogAreThoseOfThePerCallShow)
{
    const fs::path dir =
        fs::temp_directory_path() / ("textdemo_digest_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    PlatformOptions options = testing::HeadlessOptions("200");
    options.frames_path = (dir / "frames.bin").string();
    options.speaker_log_path = (dir / "speaker.txt").string();
    ASSERT_EQ(testing::RunProgram(options), 0);
    const std::string frames = ReadFile(options.frames_path);
    const std::string log = ReadFile(options.speaker_log_path);
    fs::remove_all(dir);

    EXPECT_EQ(frames.size(), 42'272'000u);
    EXPECT_EQ(Digest(frames), 0xce9fc60313d674faU);
    EXPECT_EQ(log.size(), 40'154u);
    EXPECT_EQ(Digest(log), 0xe26b7ac86ec915b1U);
}

} // namespace
} // namespace textdemo
