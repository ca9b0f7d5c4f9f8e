// Captures that run out of room: what is left is a valid file of what was
// written, and the message says what it holds. Two ways to run out: a small
// file system (a tmpfs in a mount namespace of the test's own, where the
// system allows one), and a file size limit (anywhere).

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/gif_file.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

using testing::Lines;

namespace fs = std::filesystem;

using testing::Program;
using testing::RunShell;
using testing::ShellResult;

// Just enough of JSON to tell a whole value from a cut one.
class JsonCheck {
  public:
    explicit JsonCheck(std::string_view text) : text_(text) {}

    // One value, then nothing but white space up to the end. "[1] x" fails: after the value and
    // the space at_ is 4, and the size is 5.
    bool WholeValue() { return Value() && Space() && at_ == text_.size(); }

  private:
    // The result is true even when nothing was skipped, so the call can stand inside an && chain.
    bool Space()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
        return true;
    }
    // Moves past c only if it comes next. White space before it is used up either way.
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool String()
    {
        if (!Take('"')) {
            return false;
        }
        while (at_ < text_.size() && text_[at_] != '"') {
            // JSON allows no raw control characters inside a string; they have to be escaped.
            if (static_cast<unsigned char>(text_[at_]) < 0x20) {
                return false;
            }
            // A backslash takes the next character with it, so \" does not end the string. As the
            // last character of a cut text it puts at_ one past the end, which the return below
            // reports as a failure.
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        // Steps over the closing quote. If the text ran out first there is no quote to step over,
        // and the result is false.
        return at_++ < text_.size();
    }
    bool Number()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && std::strchr("-+.eE0123456789", text_[at_]) != nullptr) {
            ++at_;
        }
        // At least one character must have been taken. This is what rejects a missing value, since
        // Value sends here whatever it does not recognize.
        return at_ > start;
    }
    // Each call of item has to consume one element and say whether it was whole. An empty list
    // returns early, but after a comma an element is required, so "[1,]" fails in item.
    template <typename Item> bool List(char open, char close, Item item)
    {
        if (!Take(open)) {
            return false;
        }
        if (Take(close)) {
            return true;
        }
        do {
            if (!item()) {
                return false;
            }
        } while (Take(','));
        return Take(close);
    }
    bool Value()
    {
        Space();
        if (at_ >= text_.size()) {
            return false;
        }
        switch (text_[at_]) {
        case '{':
            return List('{', '}', [&] { return Space() && String() && Take(':') && Value(); });
        case '[':
            return List('[', ']', [&] { return Value(); });
        case '"':
            return String();
        default:
            for (std::string_view word : {"true", "false", "null"}) {
                // substr stops at the end of the text, so a cut "tru" does not equal "true". It
                // goes on to Number, which takes no character and fails.
                if (text_.substr(at_, word.size()) == word) {
                    at_ += word.size();
                    return true;
                }
            }
            return Number();
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Reads four bytes, lowest first, by starting from the highest: 10 02 00 00 (hex) gives 0x210, or
// 528. The cast keeps bytes from 0x80 up from being sign-extended over the higher bits. The caller
// makes sure that at + 4 is within bytes.
uint32_t Le32(const std::string& bytes, std::size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The number the message gives for what was kept, by `pattern`.
std::string Kept(const std::string& message, const std::string& pattern)
{
    std::smatch match;
    // The note has to close the message, right before its newline. The pattern needs one group of
    // its own, since match[1] is what gets returned.
    if (std::regex_search(message, match, std::regex("\\(kept " + pattern + "\\)\n$"))) {
        return match[1];
    }
    // Never equal to a number, so the caller's comparison fails and its failure text shows the
    // message.
    return "(no match in: " + message + ")";
}

::testing::AssertionResult ValidFrames(const std::string& bytes, const std::string& message)
{
    // Frames are 4000 bytes each, so 8000 bytes must be reported as 2 whole frames. An empty file
    // would pass the remainder test and is refused separately.
    if (bytes.empty() || bytes.size() % 4000 != 0) {
        return ::testing::AssertionFailure() << bytes.size() << " bytes: not whole frames";
    }
    if (Kept(message, "(\\d+) whole frames") != std::to_string(bytes.size() / 4000)) {
        return ::testing::AssertionFailure() << "the message does not say so: " << message;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ValidLog(const std::string& bytes, const std::string& message)
{
    // The test for empty comes first because back() may not be called on an empty string.
    if (bytes.empty() || bytes.back() != '\n' ||
        bytes.find_first_not_of("0123456789\n") != std::string::npos) {
        return ::testing::AssertionFailure() << "not whole lines of numbers";
    }
    if (Kept(message, "the tones of (\\d+) frames") != std::to_string(Lines(bytes).size())) {
        return ::testing::AssertionFailure() << "the message does not say so: " << message;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ValidCast(const std::string& bytes, const std::string& message)
{
    const std::vector<std::string> lines = Lines(bytes);
    // Needs the header and at least one event. This also rules out empty bytes before back() is
    // called.
    if (lines.size() < 2 || bytes.back() != '\n') {
        return ::testing::AssertionFailure() << lines.size() << " lines";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // WholeValue is false for an empty line, so front() is reached only when there is a
        // character to look at.
        if (!JsonCheck(lines[i]).WholeValue() || lines[i].front() != (i == 0 ? '{' : '[')) {
            return ::testing::AssertionFailure() << "line " << i + 1 << " is not whole JSON";
        }
    }
    // The first line is the header object and does not count: 5 lines are 4 events.
    if (Kept(message, "(\\d+) whole events") != std::to_string(lines.size() - 1)) {
        return ::testing::AssertionFailure() << "the message does not say so: " << message;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ValidWav(const std::string& bytes, const std::string& message)
{
    // The size test guards the header reads after it. The RIFF size leaves out the first 8 bytes
    // and the data size the whole 44-byte header, so both must have been set to the cut length. An
    // odd length would mean half a 16-bit sample.
    if (bytes.size() <= 44 || bytes.compare(0, 4, "RIFF") != 0 ||
        Le32(bytes, 4) != bytes.size() - 8 || Le32(bytes, 40) != bytes.size() - 44 ||
        bytes.size() % 2 != 0) {
        return ::testing::AssertionFailure()
               << bytes.size() << " bytes, the header says " << Le32(bytes, 40) << " of data";
    }
    // Two bytes a sample, 48,000 samples a second, rounded down to tenths. A file of 524,288 bytes
    // has 262,122 samples, which make 54 tenths and print as 0:05.4.
    const std::size_t tenths = (bytes.size() - 44) / 2 * 10 / 48'000;
    char kept[32];
    std::snprintf(kept, sizeof kept, "%zu:%02zu.%zu", tenths / 600, tenths / 10 % 60, tenths % 10);
    if (Kept(message, "the first ([0-9:.]+) of sound") != kept) {
        return ::testing::AssertionFailure()
               << "the message does not say " << kept << ": " << message;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ValidGif(const std::string& bytes, const std::string& message)
{
    if (bytes.size() < 6 || bytes.compare(0, 6, "GIF89a") != 0 || bytes.back() != ';') {
        return ::testing::AssertionFailure() << bytes.size() << " bytes, not a GIF with its end";
    }
    const std::string path = testing::TempPath(".gif");
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // DecodeGif opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    const testing::DecodedGif gif = testing::DecodeGif(path);
    std::remove(path.c_str());
    if (!gif.error.empty()) {
        return ::testing::AssertionFailure() << "it does not read: " << gif.error;
    }
    // Only the frame count is captured and compared; the time merely has to be present.
    if (Kept(message, "the first [0-9:.]+ of the show in (\\d+) frames") !=
        std::to_string(gif.frames.size())) {
        return ::testing::AssertionFailure()
               << "the message does not say " << gif.frames.size() << " frames: " << message;
    }
    return ::testing::AssertionSuccess();
}

// One kind of capture. The file name is bare because one test puts it under the mount and the
// other directly in dir_; valid gets the bytes left there and the program's error output.
struct Capture {
    const char* name;
    const char* option;
    const char* file;
    int room_kb; // more than its header, much less than a whole show
    ::testing::AssertionResult (*valid)(const std::string& bytes, const std::string& message);
};

const Capture kCaptures[] = {
    { "frame dump",      "--frames",  "f.bin", 512, ValidFrames},
    {"speaker log", "--speaker-log",  "s.log",  16,    ValidLog},
    {  "recording",      "--record", "r.cast", 512,   ValidCast},
    {  "WAV sound",         "--wav",  "w.wav", 512,    ValidWav},
    {  "GIF video",       "--video",  "v.gif", 512,    ValidGif},
};

// Spaces at both ends let it stand between the program and the capture option.
const std::string kWholeShow = " --headless --delay 200 --seed 1 ";

class FullDisk : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(dir_); }

    void Check(const Capture& capture, const ShellResult& run, const char* reason)
    {
        SCOPED_TRACE(capture.name);
        EXPECT_EQ(run.status, 1) << run.err;
        // One newline in all: the failure is told once, with nothing else on the error output.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(std::string("cannot write ")), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        // Reads from dir_, so a capture written elsewhere must have been copied there before this
        // call.
        EXPECT_TRUE(capture.valid(testing::ReadText(dir_ / capture.file), run.err));
    }

    fs::path dir_ = testing::EmptyFolder("-full");
};

TEST_F(FullDisk, ASmallFileSystemLeavesValidFiles)
{
    // A mount namespace of its own (with a user namespace where the test is
    // not root): the file system goes when the run ends, whatever happens.
    const fs::path mount = dir_ / "mnt";
    fs::create_directories(mount);
    // Tries a mount in a namespace that ends with the command. Where that is refused the test is
    // skipped, not failed.
    ShellResult probe = RunShell(
        "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"$1\"' sh '" + mount.string() + "'");
    if (probe.status != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root or user namespaces): "
                     << probe.err;
    }
    for (const Capture& capture : kCaptures) {
        // Run in the namespace, then copy what is left out of it.
        const std::string inner =
            "mount -t tmpfs -o size=" + std::to_string(capture.room_kb) + "k tmpfs '" +
            mount.string() + "' || exit 99\n" + Program() + kWholeShow + capture.option + " '" +
            (mount / capture.file).string() + "'\nstatus=$?\ncp '" +
            (mount / capture.file).string() + "' '" + dir_.string() + "/'\nexit $status\n";
        const fs::path script = dir_ / "inner.sh";
        std::ofstream(script) << inner;
        Check(capture, RunShell("unshare -rm bash '" + script.string() + "'"),
              "No space left on device");
    }
}

TEST_F(FullDisk, AFileSizeLimitLeavesValidFiles)
{
    // The limit holds for each file, not for their sum, so captures left in dir_ by earlier rounds
    // take no room from the next.
    for (const Capture& capture : kCaptures) {
        Check(capture,
              // No trap: the program's own ignoring of SIGXFSZ makes the
              // limit a failed write.
              RunShell("ulimit -f " + std::to_string(capture.room_kb) + "; " + Program() +
                       kWholeShow + capture.option + " '" + (dir_ / capture.file).string() + "'"),
              "File too large");
    }
}

} // namespace
} // namespace textdemo
