// The stretches' pipeline on its own: workers side by side, one muxer
// writing in order, and threads that leave the signals alone.

#include "platform/video/stretch_pipeline.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text_mode.h"
#include "platform/video/encoder.h"
#include "platform/video/video_file.h"
#include "support/files.h"
#include "support/process.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

// A stretch of `pictures` screens from `first` on, each its own (a
// different letter fills it) or, `still`, all the same, and 20 ms of
// silence for each.
std::unique_ptr<Stretch> TestStretch(int64_t first, std::size_t pictures, bool still = false)
{
    auto stretch = std::make_unique<Stretch>();
    std::vector<uint8_t> cells(kVideoBytes);
    for (std::size_t i = 0; i < pictures; ++i) {
        const int64_t pts = first + static_cast<int64_t>(i);
        for (std::size_t cell = 0; cell < kVideoBytes / 2; ++cell) {
            cells[cell * 2] = static_cast<uint8_t>('A' + (still ? first : pts) % 26);
            cells[cell * 2 + 1] = static_cast<uint8_t>(0x07 + cell % 7 * 16);
        }
        stretch->Add(cells.data(), true, pts, 1);
    }
    stretch->sound.assign(pictures * 960, 0);
    return stretch;
}

StretchDrawing TestDrawing(const VideoEncoder& file)
{
    StretchDrawing drawing;
    drawing.font = testing::DefaultFont();
    drawing.settings = file.Settings();
    drawing.settings.threads = 1;
    drawing.frame_ms = 20;
    return drawing;
}

// Stretches that take different times to encode (screens that change
// with every picture, or stay still), by three workers: the file holds every
// picture, in order, with the sound of them all. (Only the last stretch is
// shorter than a hundred pictures: an encoder given fewer pictures than it
// holds back for its B-frames starts the next stretch's timestamps too
// early.)
TEST(StretchPipeline, TheFileHoldsTheStretchesInOrder)
{
    const std::string path = testing::TempPath(".mkv");
    VideoSettings settings;
    settings.container = VideoContainer::Mkv;
    settings.width = 720;
    settings.height = 400;
    VideoEncoder file;
    ASSERT_TRUE(file.Open(path, settings)) << file.Error();
    ASSERT_TRUE(file.Start(20)) << file.Error();
    struct Part {
        std::size_t pictures;
        bool still;
    };
    const Part parts[] = {
        {100, false},
        {100,  true},
        {100,  true},
        {100, false},
        {100,  true},
        { 37, false},
    };
    std::size_t pictures = 0;
    {
        StretchPipeline pipeline(file, TestDrawing(file), 3, 6, false);
        for (const Part& part : parts) {
            ASSERT_TRUE(pipeline.Push(
                TestStretch(static_cast<int64_t>(pictures), part.pictures, part.still)));
            pictures += part.pictures;
        }
        pipeline.Finish(false);
        EXPECT_EQ(pipeline.WrittenUntil(), static_cast<int64_t>(pictures));
        // Once finished, nothing more is taken.
        std::unique_ptr<Stretch> late = TestStretch(static_cast<int64_t>(pictures), 1);
        EXPECT_FALSE(pipeline.TryPush(late));
        EXPECT_NE(late, nullptr);
    }
    ASSERT_TRUE(file.Finish()) << file.Error();
    testing::DecodedVideo video = testing::DecodeVideo(path);
    std::remove(path.c_str());
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.pictures.size(), pictures);
    for (std::size_t i = 0; i < pictures; ++i) {
        EXPECT_NEAR(video.pictures[i].seconds, 0.02 * static_cast<double>(i), 1e-6) << i;
    }
    EXPECT_EQ(video.sound.size(), pictures * 960);
}

// The signals a thread has blocked, from the kernel's account of it.
uint64_t BlockedSignals(const fs::path& task)
{
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

TEST(StretchPipeline, ItsThreadsLeaveSignalsToTheMainThread)
{
    const std::string path = testing::TempPath(".mkv");
    VideoSettings settings;
    settings.container = VideoContainer::Mkv;
    settings.width = 720;
    settings.height = 400;
    VideoEncoder file;
    ASSERT_TRUE(file.Open(path, settings)) << file.Error();
    ASSERT_TRUE(file.Start(20)) << file.Error();
    const std::string self = std::to_string(gettid());
    std::size_t others = 0;
    {
        StretchPipeline pipeline(file, TestDrawing(file), 2, 4, false);
        for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self) {
                continue;
            }
            ++others;
            const uint64_t blocked = BlockedSignals(task.path());
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGWINCH, SIGPIPE}) {
                EXPECT_NE(blocked & (uint64_t{1} << (signal - 1)), 0u)
                    << "thread " << task.path().filename() << ", signal " << signal;
            }
        }
        pipeline.Finish(false);
    }
    // The two workers and the muxer at least.
    EXPECT_GE(others, 3u);
    file.Finish();
    std::remove(path.c_str());
}

// In a child of one thread, as a user of the test's own (whom no other
// process counts against the limit), under a limit of tasks: with room for
// `tasks` more threads, a pipeline planned for four workers starts what it
// can. Exits 0 if the file is whole, 3 if it failed by a thread's start
// (the message saying so), 1 otherwise: never an abort.
int PipelineUnderATaskLimit(const std::string& path, uid_t uid, gid_t gid, rlim_t tasks,
                            std::size_t stretches)
{
    VideoSettings settings;
    settings.container = VideoContainer::Mkv;
    settings.width = 720;
    settings.height = 400;
    if (setgid(gid) != 0 || setuid(uid) != 0) {
        return 1;
    }
    VideoEncoder file;
    if (!file.Open(path, settings) || !file.Start(20)) {
        return 1;
    }
    const rlimit limit{tasks + 1, tasks + 1};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) {
        return 1;
    }
    {
        StretchPipeline pipeline(file, TestDrawing(file), 4, 8, false);
        for (std::size_t i = 0; i < stretches; ++i) {
            pipeline.Push(TestStretch(static_cast<int64_t>(i * 100), 100));
        }
        pipeline.Finish(false);
    }
    const bool whole = file.Finish();
    if (whole) {
        return 0;
    }
    return file.Error().find("cannot start a thread") != std::string::npos ? 3 : 1;
}

TEST(StretchPipeline, AThreadThatCannotStartLeavesFewerWorkers)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own thread counts against the limit";
#endif
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be another user (root is under no limit of tasks)";
    }
    struct Case {
        rlim_t tasks;
        int status;
        std::size_t pictures;
    };
    // Two: the muxer and one worker of the four, which takes every stretch.
    // One: no muxer, and the video ends as a failure of its own.
    const Case cases[] = {
        {2, 0, 300},
        {1, 3,   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("room for " + std::to_string(c.tasks) + " threads");
        const std::string path = testing::TempPath(".mkv");
        const uid_t uid = testing::IdOfItsOwn();
        const gid_t gid = testing::IdOfItsOwn();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(PipelineUnderATaskLimit(path, uid, gid, c.tasks, 3));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        if (c.pictures != 0) {
            testing::DecodedVideo video = testing::DecodeVideo(path);
            EXPECT_EQ(video.error, "");
            EXPECT_EQ(video.pictures.size(), c.pictures);
        }
        std::remove(path.c_str());
    }
}

} // namespace
} // namespace textdemo
