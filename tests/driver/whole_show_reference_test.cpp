// The whole show's dumps, byte for byte, against the reference program: the
// same show built with the per-call units of bench/reference/, as it was
// before its repeated trigonometry was tabled and its drawing made faster.
// Any change to a single byte of the show fails here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"

extern char** environ;

namespace textdemo {
namespace {

// A full show has this many frames, each recorded in both dumps.
inline constexpr std::size_t kShowFrames = 10'568;

struct Dumps {
    std::string frames;
    std::string speaker_log;
};

// Runs a program headless to the end of the show with both dumps, and reads
// them back; the exit status must be 0.
Dumps RunShow(const char* program, const std::string& name)
{
    const std::string frames_path = testing::TempPath(name + "_frames.bin");
    const std::string log_path = testing::TempPath(name + "_speaker.txt");
    std::vector<std::string> arguments = {program,         "--headless", "--delay",  "200",
                                          "--seed",        "1",          "--frames", frames_path,
                                          "--speaker-log", log_path};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    int status = -1;
    if (spawned == 0) {
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << ": " << status;
    Dumps dumps{testing::ReadText(frames_path), testing::ReadText(log_path)};
    std::remove(frames_path.c_str());
    std::remove(log_path.c_str());
    return dumps;
}

// Where two dumps first part: the frame (from 1) and the row and column of
// the cell, or the line of the speaker log, for a message that says what to
// look at.
std::string FirstFrameDifference(const std::string& program, const std::string& reference)
{
    const std::size_t size = std::min(program.size(), reference.size());
    for (std::size_t at = 0; at < size; ++at) {
        if (program[at] != reference[at]) {
            const std::size_t cell = at % kVideoBytes / 2;
            return "frame " + std::to_string(at / kVideoBytes + 1) + ", row " +
                   std::to_string(cell / static_cast<std::size_t>(kColumns) + 1) + ", column " +
                   std::to_string(cell % static_cast<std::size_t>(kColumns) + 1) +
                   (at % 2 == 0 ? ", character" : ", attribute");
        }
    }
    return program.size() == reference.size() ? "none" : "one dump is longer";
}

std::string FirstLineDifference(const std::string& program, const std::string& reference)
{
    std::size_t line = 1;
    const std::size_t size = std::min(program.size(), reference.size());
    for (std::size_t at = 0; at < size; ++at) {
        if (program[at] != reference[at]) {
            return "line " + std::to_string(line);
        }
        line += program[at] == '\n' ? 1 : 0;
    }
    return program.size() == reference.size() ? "none" : "one log is longer";
}

TEST(WholeShowReference, FramesAndSpeakerLogAreThoseOfThePerCallShow)
{
    const Dumps program = RunShow(TEXTDEMO_BINARY, "program");
    const Dumps reference = RunShow(TEXTDEMO_REFERENCE_BINARY, "reference");

    EXPECT_EQ(reference.frames.size(), kShowFrames * kVideoBytes);
    EXPECT_EQ(program.frames.size(), reference.frames.size());
    EXPECT_TRUE(program.frames == reference.frames)
        << "first difference: " << FirstFrameDifference(program.frames, reference.frames);
    EXPECT_EQ(std::count(reference.speaker_log.begin(), reference.speaker_log.end(), '\n'),
              static_cast<std::ptrdiff_t>(kShowFrames));
    EXPECT_TRUE(program.speaker_log == reference.speaker_log)
        << "first difference: " << FirstLineDifference(program.speaker_log, reference.speaker_log);
}

} // namespace
} // namespace textdemo
