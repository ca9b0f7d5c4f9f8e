// The whole show's dumps, byte for byte, held as digests: every frame's video
// memory and the speaker log of complete headless shows, from a few seeds
// (the random source changes what several scenes draw; the delay, on the
// virtual clock, changes nothing that is dumped). Any change to a single byte
// of the show fails here; the scenes' own digests say where it starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "driver/schedule.h"
#include "platform/platform.h"
#include "support/digest.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

// A full show has this many frames, each recorded in both dumps.
inline constexpr std::size_t kShowFrames = 10'568;

struct Dumps {
    std::string frames;
    std::string speaker_log;
};

// Runs the program headless to the end of the show with both dumps, and
// reads them back; the exit status must be 0.
Dumps RunShow(uint32_t seed, int delay)
{
    const std::string frames_path = testing::TempPath("frames.bin");
    const std::string log_path = testing::TempPath("speaker.txt");
    const testing::ShellResult run =
        testing::RunTextdemo("--headless --delay " + std::to_string(delay) + " --seed " +
                             std::to_string(seed) + " --frames " + testing::Quoted(frames_path) +
                             " --speaker-log " + testing::Quoted(log_path));
    EXPECT_EQ(run.status, 0) << run.err;
    Dumps dumps{testing::ReadText(frames_path), testing::ReadText(log_path)};
    std::remove(frames_path.c_str());
    std::remove(log_path.c_str());
    return dumps;
}

TEST(Sha256, GivesThePublishedDigestsOfTheStandardsMessages)
{
    struct Case {
        const char* message;
        std::size_t times; // the message repeated
        const char* digest;
    };
    // By hand: clang-format 14's aligner of arrays fails on the long message.
    // clang-format off
    const Case cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the padding takes a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a", 1'000'000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string message;
        for (std::size_t k = 0; k < c.times; ++k) {
            message += c.message;
        }
        EXPECT_EQ(testing::Sha256Hex(message), c.digest);
    }
}

TEST(WholeShowDigest, FramesAndSpeakerLogAreTheShowsOwn)
{
    struct Case {
        uint32_t seed;
        int delay;
        const char* frames;
        const char* speaker_log;
    };
    const Case cases[] = {
        {         1,  200, "3c62887b27aaf2b97259f9be7b5abbecdaa119884d1d799071a2d3dae67f3928",
         "f7f4b3bfba3b453d3c0154c12a1c3365da2e3d585543a53ff396da0df53dbdfd"},
        {         7,    0, "c62d0f2c0a9f57275555f86eda12a13654810642a15818e11c53b92c1eb9158c",
         "f7f4b3bfba3b453d3c0154c12a1c3365da2e3d585543a53ff396da0df53dbdfd"},
        {4294967295, 1000, "58a9eac7bdd42ef2f0514d7a6de5edb3a3cf0829c01ce82e5098d456115a51a8",
         "f7f4b3bfba3b453d3c0154c12a1c3365da2e3d585543a53ff396da0df53dbdfd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--seed " + std::to_string(c.seed) + " --delay " + std::to_string(c.delay));
        const Dumps dumps = RunShow(c.seed, c.delay);
        EXPECT_EQ(dumps.frames.size(), kShowFrames * kVideoBytes);
        EXPECT_EQ(std::count(dumps.speaker_log.begin(), dumps.speaker_log.end(), '\n'),
                  static_cast<std::ptrdiff_t>(kShowFrames));
        EXPECT_EQ(testing::Sha256Hex(dumps.frames), c.frames);
        EXPECT_EQ(testing::Sha256Hex(dumps.speaker_log), c.speaker_log);
    }
}

// Seed 1's frames scene by scene, so that a change to the show names the
// first scene it reaches.
TEST(WholeShowDigest, EachScenesFramesAreTheShowsOwn)
{
    struct Case {
        std::size_t first; // the scene lasts up to the next one's first frame
        const char* frames;
    };
    const Case cases[] = {
        {   1, "5f62be27ee74dc6900405a3e22a448f729e7919049322cd92e4f22c7cb81ce10"},
        {1153, "8fbb7064b9f7ff893ee6297931d61c8a6ad838fe66b8b54e6f147a52a9649e6d"},
        {1613, "6f46fac618d2b62646216e7d2619dd70ed531c21403ba44abf308b64e00a61ef"},
        {2343, "73c9e54ef1e0921a071088d0a247200af3e9dbe3d7411aefe1114798a00650bb"},
        {2903, "b3e993735a8dd640c76b8926e416e0ae1d5b2ae35362de79a22d1af97c02a567"},
        {3453, "b67ffe463d38e98fa348923fe5bbf3ac7c65b41ecb606310b2937b557ac7ce03"},
        {3573, "18b6d92f2782e1da88d2de576fc7814dee9038791234bb0a0810eb946933aaa1"},
        {3723, "5883147db9a2f68f142227ee2dde91c92d79f968a445f7543be07e48c0c5faf1"},
        {4653, "704cf79fb582b42928c904c872283cd29a7db702654957ad51d8ab7b87b5d07c"},
        {5173, "3c8eb040b0bebe0fd8f26aa1d995878535b1c761def1aed196df515d28274ae2"},
        {5424, "9582ab321e4d7da0a7140b45e3cb84f2f22f8113f53fc3c3e659030d8d69df96"},
        {5824, "d620dffa5280f91a38e56326505ab9efbf4ca5a7dd46a9c553be3e1e759a74d7"},
        {6194, "99f048149eb04eedd0a045d137157d663c993b213efca968cc994f294144f0ba"},
        {6694, "129d7d9e51751ed40c8fb9949e7fd7ff3a51c6c274d18f9648ed24d9724f48cf"},
        {7294, "44844eb2266d28b33f6530ae028dce6bb6ce4f9f0e83ee0393ec6790ec4e4f4d"},
        {7544, "851face860b55041716eae4027d07ef488b7935c14e962f1d8cce4436cca540a"},
    };
    ASSERT_EQ(std::size(cases), Schedule().size());
    const Dumps dumps = RunShow(1, 200);
    ASSERT_EQ(dumps.frames.size(), kShowFrames * kVideoBytes);
    const std::string_view frames = dumps.frames;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::size_t first = cases[k].first;
        const std::size_t end = k + 1 < std::size(cases) ? cases[k + 1].first : kShowFrames + 1;
        SCOPED_TRACE(std::string(Schedule()[k].name) + ", frames " + std::to_string(first) +
                     " to " + std::to_string(end - 1));
        EXPECT_EQ(testing::Sha256Hex(
                      frames.substr((first - 1) * kVideoBytes, (end - first) * kVideoBytes)),
                  cases[k].frames);
    }
}

} // namespace
} // namespace textdemo
