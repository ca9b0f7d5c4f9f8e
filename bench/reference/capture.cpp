// The capture files written in the C library's default blocks: the unit as the
// program had it before it was made faster, kept as the reference that
// show_bench times the program against.

#include "platform/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

#include "platform/platform.h"

namespace textdemo {

namespace {

// The C library's default block for a file.
inline constexpr std::size_t kBlock = BUFSIZ;

} // namespace

// Writes out what is still buffered if the owner did not close the file. The result is lost here,
// so an owner that needs it calls Close itself.
CaptureFile::~CaptureFile()
{
    Close();
}

// Only the first failure is printed, and nothing here sets ok_ back to true. The message reads
// errno, so call this straight after the call that failed.
void CaptureFile::Fail(const char* what)
{
    if (ok_) {
        std::fprintf(stderr, "textdemo: cannot %s %s: %s\n", what, path_.c_str(),
                     std::strerror(errno));
    }
    ok_ = false;
}

bool CaptureFile::Open(const std::string& path, Describe describe)
{
    path_ = path;
    describe_ = std::move(describe);
    // Where the file goes is the program's of today: only the blocks are
    // timed.
    std::string problem;
    const std::optional<OutputPath> output =
        CheckOutputPath(path, OutputWrite::FromFirstFrame, problem);
    if (!output || !file_.Open(*output)) {
        Fail("create");
        return false;
    }
    stream_ = output->stream;
    capacity_ = kBlock;
    return ok_;
}

// The sinks call this before every write; once it has succeeded, later calls only test the flags.
// Close abandons a file that was never placed.
bool CaptureFile::Place()
{
    if (!ok_ || (!placed_ && !file_.Place())) {
        Fail("create");
        return false;
    }
    placed_ = true;
    return true;
}

// For a clip going to a file, the message ends "not written: the run ended before the clip's first
// frame".
void ReportNoFrame(const std::string& path, bool stream, bool clip)
{
    std::fprintf(stderr, "textdemo: %s: %s: the run ended before %s first frame\n", path.c_str(),
                 stream ? "holds no frame" : "not written", clip ? "the clip's" : "its");
}

bool CaptureFile::Write(const void* bytes, std::size_t count, std::size_t record_bytes)
{
    if (!ok_ || !file_.IsOpen()) {
        return false;
    }
    const auto* first = static_cast<const char*>(bytes);
    // The bytes are added whole and the size is tested afterwards, so a flush may exceed one
    // block. With a block of 8192 and records of 4000, the third record brings the buffer to 12000
    // and all of it is written.
    buffer_.insert(buffer_.end(), first, first + count);
    // A record size of 0 counts the call as one record and avoids dividing by zero. Records count
    // once buffered, before they reach the file.
    landed_records_ += record_bytes == 0 ? 1 : count / record_bytes;
    return buffer_.size() < capacity_ || FlushBuffer();
}

bool CaptureFile::FlushBuffer()
{
    if (ok_ && file_.IsOpen() && !WriteAll(file_.Fd(), buffer_.data(), buffer_.size())) {
        Fail("write");
    }
    // Cleared after a failure too: the bytes are dropped, not tried again, and the buffer cannot
    // keep growing.
    buffer_.clear();
    return ok_;
}

// The reference keeps no record boundaries: it is timed, never filled up.
void CaptureFile::CutBack(uint64_t)
{
    Fail("write");
}

// Left to the blocks, as then.
bool CaptureFile::Flush()
{
    return ok_;
}

bool CaptureFile::FlushAll()
{
    return FlushBuffer();
}

bool CaptureFile::Overwrite(uint64_t offset, const void* bytes, std::size_t count)
{
    // Buffered bytes go out first, so that the range to be overwritten is already in the file. A
    // stream is refused without marking the capture as failed.
    if (!file_.IsOpen() || stream_ || !FlushBuffer()) {
        return false;
    }
    // pwrite leaves the file position alone, so later blocks still follow the last one. A short
    // write counts as a failure.
    if (pwrite(file_.Fd(), bytes, count, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(count)) {
        Fail("write");
    }
    return ok_;
}

void CaptureFile::FailWrite()
{
    Fail("write");
}

bool CaptureFile::Close()
{
    if (!file_.IsOpen()) {
        return ok_;
    }
    // Must come before the file is finished, or the last partial block would be lost.
    FlushBuffer();
    if (!placed_) {
        file_.Abandon();
    } else if (!file_.Finish() && ok_) {
        Fail("write");
    }
    return ok_;
}

namespace {

// Frames are stored back to back with no header or time, so frame k starts at byte k *
// kVideoBytes.
class FrameDumpSink final : public CaptureSink {
  public:
    bool Open(const std::string& path) { return file_.Open(path, {}); }

    bool FrameDrawn(const uint8_t* video, uint64_t) override
    {
        return file_.Place() && file_.Write(video, kVideoBytes, kVideoBytes);
    }

    bool Close(uint64_t) override { return file_.Close(); }

  private:
    CaptureFile file_;
};

class SpeakerLogSink final : public CaptureSink {
  public:
    bool Open(const std::string& path) { return file_.Open(path, {}); }

    bool FrameEnded(uint16_t tone_hz, uint64_t) override
    {
        // Room enough: the longest line, "65535" with its newline and terminator, takes 7 bytes.
        char line[16];
        int length = std::snprintf(line, sizeof line, "%u\n", unsigned{tone_hz});
        return file_.Place() && file_.Write(line, static_cast<std::size_t>(length));
    }

    bool Close(uint64_t) override { return file_.Close(); }

  private:
    CaptureFile file_;
};

template <typename Sink> std::unique_ptr<CaptureSink> OpenSink(const std::string& path)
{
    auto sink = std::make_unique<Sink>();
    // The failure has already been reported by the file, so the caller only gets null.
    if (!sink->Open(path)) {
        return nullptr;
    }
    return sink;
}

} // namespace

std::unique_ptr<CaptureSink> MakeFrameDumpSink(const std::string& path)
{
    return OpenSink<FrameDumpSink>(path);
}

std::unique_ptr<CaptureSink> MakeSpeakerLogSink(const std::string& path)
{
    return OpenSink<SpeakerLogSink>(path);
}

} // namespace textdemo
