// Snapshots as the user gets them: the program run as a real process, its
// PNG files read back and checked against the plain rendering of the same
// frames of the frame dump.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/schedule.h"
#include "platform/raster/crt.h"
#include "platform/raster/raster.h"
#include "platform/snapshot/png_file.h"
#include "platform/snapshot/snapshot_sink.h"
#include "support/files.h"
#include "support/process.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using testing::Picture;

// The argument splits at its first colon, so "1:a:b.png" is frame 1 and the file "a:b.png". The
// number must be plain digits from 1 to 4294967295, the largest uint32_t; one more is refused, not
// wrapped to 0.
TEST(SnapshotRequest, ParsesFrameAndFile)
{
    struct Case {
        const char* argument;
        bool ok;
        uint32_t frame;
        const char* path;
    };
    const Case cases[] = {
        {           "3000:s.png",  true,        3000,      "s.png"},
        {            "1:a:b.png",  true,           1,    "a:b.png"},
        {"4294967295:/tmp/x.png",  true, 4294967295u, "/tmp/x.png"},
        {              "0:s.png", false,           0,           ""},
        {             "-1:s.png", false,           0,           ""},
        {             "+1:s.png", false,           0,           ""},
        {               ":s.png", false,           0,           ""},
        {                   "5:", false,           0,           ""},
        {                "s.png", false,           0,           ""},
        {     "4294967296:s.png", false,           0,           ""},
        {             "1x:s.png", false,           0,           ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::optional<SnapshotRequest> request = ParseSnapshotRequest(c.argument);
        // This has to be an ASSERT: the lines below dereference the request, which is empty for a
        // refused argument.
        ASSERT_EQ(request.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(request->frame, c.frame);
            EXPECT_EQ(request->path, c.path);
        }
    }
}

// What a run leaves to check besides its files: the exit status and the text of standard error.
struct Outcome {
    int status;
    std::string err;
};

// Gives each test an emptied folder and runs the program inside it, so the relative file names in
// the arguments land there and are read back by the same names.
class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::EmptyFolder("snapshot"); }
    void TearDown() override { fs::remove_all(dir); }

    Outcome Run(const std::string& arguments)
    {
        // The fixed delay and seed make separate runs comparable, which the tests need when they
        // set one run's files against another's. Standard output is dropped, and since the cd is
        // joined by &&, the status is the program's own once the folder is entered.
        const testing::ShellResult run =
            testing::RunShell("cd " + testing::Quoted(dir.string()) + " && " + testing::Program() +
                              " --headless --delay 200 --seed 1 " + arguments + " >/dev/null");
        return {run.status, run.err};
    }

    std::vector<uint8_t> Read(const std::string& name) { return testing::ReadBytes(dir / name); }

    fs::path dir;
};

// Compares each snapshot with a picture drawn by the reference renderer from the same frame's
// bytes in the dump. Both come from one run, so they show the same show.
TEST_F(Snapshot, FramesAreTheirRecordsOfTheFrameDumpAsTheVgaDrewThem)
{
    // The expected size rests on this height: 25 text rows of 16 lines are 400 lines, and 80
    // columns of 9 dots are 720.
    const Font font = testing::DefaultFont();
    ASSERT_EQ(font.height, 16) << "the default font did not load";
    // The last frame of the show.
    const std::string last = " --snapshot " + std::to_string(ShowFrameCount()) + ":last.png";
    // Four of the five snapshots are fine. The missing f.bin shows that the bad path is found
    // before the dump is even opened.
    Outcome outcome = Run("--frames f.bin --snapshot 3000:s.png --snapshot 1:first.png" + last +
                          " --snapshot 3000:again.png --snapshot 777:sub/deep.png");
    // The folder of the last one does not exist: nothing runs.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("sub/deep.png"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "f.bin"));

    // The requests are out of frame order and name frame 3000 twice; each must still get its own
    // file.
    outcome = Run("--frames f.bin --snapshot 3000:s.png --snapshot 1:first.png" + last +
                  " --snapshot 3000:again.png");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<uint8_t> frames = Read("f.bin");
    // A frame is 80 x 25 cells of two bytes, a character and its attribute, which makes 4000
    // bytes.
    ASSERT_EQ(frames.size(), std::size_t{ShowFrameCount()} * 4000);
    const struct {
        const char* file;
        std::size_t frame;
    } shots[] = {
        {    "s.png",             3000},
        {"first.png",                1},
        { "last.png", ShowFrameCount()},
        {"again.png",             3000},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.file);
        Picture png = testing::ReadPng((dir / shot.file).string());
        ASSERT_EQ(png.width, 720);
        ASSERT_EQ(png.height, 400);
        // Frames count from 1 and the dump from byte 0, so frame 3000 starts at 2999 * 4000 =
        // 11996000.
        Picture expected =
            testing::ReferencePicture(&frames[(shot.frame - 1) * 4000], font, true, false);
        // Counting the differences keeps a failure to one number instead of a print of 288000
        // pixels.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < png.pixels.size(); ++i) {
            differing += png.pixels[i] != expected.pixels[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
    }
}

// The picture goes from 720x400 to 1440x1080: exactly 2 times across but 2.7 times down, so only
// the columns can be checked as plain copies.
TEST_F(Snapshot, FourThreeIsTheMonitorsPictureInSharpBlocks)
{
    Outcome outcome =
        Run("--frames f.bin --snapshot-aspect 4:3 --snapshot 3000:s.png --snapshot 4242:t.png");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<uint8_t> frames = Read("f.bin");
    // The dump must reach the later of the two frames, or the pointer taken from it below would
    // lie past its end.
    ASSERT_GE(frames.size(), std::size_t{4242} * 4000);
    for (auto [file, frame] : {
             std::pair{"s.png", 3000},
             std::pair{"t.png", 4242}
    }) {
        SCOPED_TRACE(file);
        Picture png = testing::ReadPng((dir / file).string());
        ASSERT_EQ(png.width, 1440);
        ASSERT_EQ(png.height, 1080);
        Picture source =
            testing::ReferencePicture(&frames[static_cast<std::size_t>(frame - 1) * 4000],
                                      testing::DefaultFont(), true, false);
        std::string where;
        // The helper fills in where the pictures part, for the message of a failure.
        EXPECT_TRUE(testing::IsSharpScaleOf(png, source, where)) << where;
        // Columns double exactly: the left and right halves of each pair agree.
        for (int y = 0; y < png.height; y += 7) {
            // The step of two keeps x on the first column of each pair, and the even width keeps x
            // + 1 inside the row. Every seventh row is enough of a sample, 155 of 1080.
            for (int x = 0; x < png.width; x += 2) {
                ASSERT_EQ(png.At(x, y), png.At(x + 1, y)) << x << "," << y;
            }
        }
    }
}

// Without --crt a snapshot is the very file it always was, byte for byte;
// with it, the tube's picture at 1440x1080 (4:3) or at twice the raster's
// size (1:1).
TEST_F(Snapshot, CrtIsTheTubesPictureAndWithoutItNothingChanges)
{
    Outcome outcome = Run("--frames f.bin --snapshot-aspect 4:3 --snapshot 3000:plain.png");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<uint8_t> frames = Read("f.bin");
    ASSERT_GE(frames.size(), std::size_t{3000} * 4000);
    // Index 2999 is frame 3000, the one asked for in each run of this test. The same source serves
    // the plain and the tube pictures.
    const Picture source =
        testing::ReferencePicture(&frames[2999 * 4000], testing::DefaultFont(), true, false);
    // The expected file is made with the program's own scaler and PNG writer, so the comparison is
    // of whole files, compression included, and not just of pixels.
    SharpScaler scaler(720, 400, 1440, 1080);
    std::vector<uint32_t> sharp(1440u * 1080u);
    scaler.Scale(source.pixels.data(), sharp.data());
    std::string error;
    ASSERT_TRUE(WritePng((dir / "expected.png").string(), 1440, 1080, sharp.data(), error))
        << error;
    EXPECT_EQ(Read("plain.png"), Read("expected.png"));

    // The shape can follow --crt as the next word or after an equals sign, and is flat when the
    // next word is another option. Without an aspect the size is twice 720x400, hence 1440x800.
    const struct {
        const char* arguments;
        CrtShape shape;
        int width;
        int height;
    } cases[] = {
        {       "--snapshot-aspect 4:3 --crt",   CrtShape::Flat, 1440, 1080},
        {"--crt curved --snapshot-aspect 4:3", CrtShape::Curved, 1440, 1080},
        {                        "--crt=flat",   CrtShape::Flat, 1440,  800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        outcome = Run(std::string(c.arguments) + " --snapshot 3000:crt.png");
        // Each case writes over the same crt.png, so a failed run must stop here: the picture of
        // the case before could still be lying there.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Picture png = testing::ReadPng((dir / "crt.png").string());
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        CrtRenderer crt(720, 400, c.width, c.height, c.shape);
        std::vector<uint32_t> expected(static_cast<std::size_t>(c.width) *
                                       static_cast<std::size_t>(c.height));
        crt.Render(source.pixels.data(), expected.data());
        // Equality is exact, with no tolerance for rounding, so the renderer must give the same
        // pixels in this process as in the program's.
        EXPECT_EQ(png.pixels, expected);
    }
}

// The tube's kernels are built for several kinds of processor and the best
// one is chosen as the program starts: on an emulated processor of 2010 (no
// AVX, no fused multiply-add), the program writes the same bytes as here.
TEST_F(Snapshot, CrtIsTheSameBytesOnAnOlderProcessor)
{
    if (!testing::OnPath("qemu-x86_64")) {
        GTEST_SKIP() << "needs qemu-x86_64 (scripts/install-deps --test)";
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory does not fit the emulator's address
    // space: the program is killed before it starts.
    GTEST_SKIP() << "a sanitized program does not run under qemu-x86_64";
#endif
    for (const char* arguments :
         {"--crt", "--crt --snapshot-aspect 4:3", "--crt curved --snapshot-aspect 4:3"}) {
        SCOPED_TRACE(arguments);
        // The text ends at the colon so that each of the two runs can add its own file name.
        const std::string show =
            " --headless --delay 200 --seed 1 " + std::string(arguments) + " --snapshot 3000:";
        // The && chain runs the emulated program only after the native one succeeded, and a
        // failure of either shows in the status.
        const testing::ShellResult run =
            testing::RunShell("cd " + testing::Quoted(dir.string()) + " && " + testing::Program() +
                              show + "native.png >/dev/null && qemu-x86_64 -cpu Westmere " +
                              testing::Program() + show + "emulated.png >/dev/null");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> native = Read("native.png");
        // Two empty results would compare equal, so the first must hold something.
        ASSERT_FALSE(native.empty());
        // Comparing inside EXPECT_TRUE prints the short message on a failure, not the bytes of
        // both files.
        EXPECT_TRUE(Read("emulated.png") == native) << "the snapshots differ";
    }
}

TEST_F(Snapshot, FrameNeverReachedWritesNothingAndFails)
{
    // Frame 20000 lies past the end of the show. The message must repeat the request and name the
    // show's frame count, and the snapshot that was reached is still written.
    Outcome outcome = Run("--snapshot 20000:never.png --snapshot 5:five.png");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("--snapshot 20000:never.png"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(std::to_string(ShowFrameCount())), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "never.png"));
    EXPECT_EQ(testing::ReadPng((dir / "five.png").string()).width, 720);

    // A key that ends the show early leaves the later frames unreached too.
    outcome = Run("--key-at-frame 100 --snapshot 99:a.png --snapshot 100:b.png");
    EXPECT_EQ(outcome.status, 1);
    // A key at frame 100 ends the show before that frame is shown: 99 is the last one that can be
    // captured.
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fs::exists(dir / "b.png"));
}

// A snapshot that fails is said; the show, the other captures and the later
// snapshots go on to the end, which has status 1.
TEST_F(Snapshot, FailedWriteIsSaidAndTheRunGoesOnToStatus1)
{
    // Removing a file takes write permission on its folder. Without it /dev/full would survive
    // whatever the program did, and the check that it's still there would prove nothing.
    if (!fs::exists("/dev/full") || access("/dev", W_OK) != 0) {
        GTEST_SKIP() << "needs /dev/full and a writable /dev";
    }
    // The same run without snapshots gives the dump that the failing run has to match.
    ASSERT_EQ(Run("--key-at-frame 60 --frames whole.bin").status, 0);
    Outcome outcome =
        Run("--key-at-frame 60 --frames f.bin --snapshot 3:/dev/full --snapshot 50:later.png");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("--snapshot 3:/dev/full"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
    // One newline means one message: the failure is told once, not again for each later frame or
    // at the end.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // Equal dumps show that the failed write neither cut the show short nor changed a frame.
    EXPECT_EQ(Read("f.bin"), Read("whole.bin"));
    EXPECT_TRUE(fs::exists(dir / "later.png"));
    EXPECT_TRUE(fs::exists("/dev/full"));

    // A busy frame makes a picture larger than any one write: the reason is
    // still the system's.
    outcome = Run("--snapshot 3000:/dev/full");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
}

// Status 2 is for arguments that can't be used, apart from status 1 for a run that failed.
TEST_F(Snapshot, MalformedArgumentsAreUsageErrors)
{
    // Some of these are well formed but don't fit together: --crt needs a snapshot to act on, and
    // a video doesn't serve. The shell takes the redirection that Run adds out of the arguments,
    // so a bare --snapshot really is the last word and lacks its value.
    const char* cases[] = {
        "--snapshot 0:s.png",
        "--snapshot s.png",
        "--snapshot 5:",
        "--snapshot x:s.png",
        "--snapshot",
        "--snapshot-aspect 16:9",
        "--snapshot-aspect 4:3 x",
        "--crt",
        "--crt flat --video v.gif",
        "--crt round --snapshot 1:s.png",
        "--crt=",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_FALSE(outcome.err.empty());
    }
}

} // namespace
} // namespace textdemo
