#include "platform/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

#include "platform/output_path.h"
#include "platform/signals.h"
#include "platform/text_mode.h"

namespace textdemo {

namespace {

// A frame dump is 4000 bytes a frame: written in small blocks, a whole show
// costs ten thousand system calls and, on a file system, more time than the
// show itself. A pipe or a terminal keeps small blocks, so that whoever reads
// it live gets each frame as it is drawn.
inline constexpr std::size_t kFileBuffer = std::size_t{1} << 16;
inline constexpr std::size_t kStreamBuffer = 4096;
// Watched in real time a frame takes longer than this, so every frame is
// flushed; headless, a whole show flushes a few times.
inline constexpr std::chrono::milliseconds kFlushInterval{5};

} // namespace

CaptureFile::~CaptureFile()
{
    Close();
}

void CaptureFile::Fail(const char* what)
{
    // An interrupt while a FIFO waits for its reader ends the run as an
    // interrupt, not as a file that could not be made.
    if (ok_ && !(errno == EINTR && PendingSignal() != 0)) {
        std::fprintf(stderr, "textdemo: cannot %s %s: %s\n", what, path_.c_str(),
                     std::strerror(errno));
    }
    ok_ = false;
}

bool CaptureFile::Open(const std::string& path, Describe describe)
{
    path_ = path;
    describe_ = std::move(describe);
    std::string problem;
    std::optional<OutputPath> output = CheckOutputPath(path, OutputWrite::FromFirstFrame, problem);
    if (!output) {
        std::fprintf(stderr, "textdemo: cannot create %s: %s\n", path.c_str(), problem.c_str());
        ok_ = false;
        return false;
    }
    if (!file_.Open(*output)) {
        Fail("create");
        return false;
    }
    stream_ = output->stream;
    capacity_ = stream_ ? kStreamBuffer : kFileBuffer;
    buffer_.reserve(capacity_);
    return true;
}

bool CaptureFile::Write(const void* bytes, std::size_t count, std::size_t record_bytes)
{
    if (!ok_ || !file_.IsOpen()) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    const uint64_t begin = landed_bytes_ + buffer_.size();
    const auto* first = static_cast<const char*>(bytes);
    buffer_.insert(buffer_.end(), first, first + count);
    const uint64_t size = record_bytes == 0 ? count : record_bytes;
    if (!runs_.empty() && runs_.back().record_bytes == size && record_bytes != 0) {
        runs_.back().end += count;
    } else {
        runs_.push_back({begin, begin + count, size});
    }
    return buffer_.size() < capacity_ || FlushBuffer();
}

bool CaptureFile::FlushBuffer()
{
    if (!ok_ || !file_.IsOpen()) {
        return ok_;
    }
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t n = write(file_.Fd(), buffer_.data() + written, buffer_.size() - written);
        // A reader that takes nothing (a FIFO's) would hold the run here
        // for good: the signal that ends the run ends the wait, and the
        // stream holds what reached it.
        if (n < 0 && errno == EINTR && PendingSignal() == 0) {
            continue;
        }
        // A signal that comes once part of the block is in does not fail
        // the write, it shortens it: the next write would wait for the
        // reader again, so a short write with a signal pending is the same
        // interruption.
        if (n > 0 && static_cast<std::size_t>(n) < buffer_.size() - written &&
            PendingSignal() != 0) {
            written += static_cast<std::size_t>(n);
            errno = EINTR;
            CutBack(landed_bytes_ + written);
            return false;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            CutBack(landed_bytes_ + written);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    landed_bytes_ += buffer_.size();
    for (const Run& run : runs_) {
        landed_records_ += (run.end - run.begin) / run.record_bytes;
    }
    buffer_.clear();
    runs_.clear();
    return true;
}

void CaptureFile::CutBack(uint64_t landed)
{
    const int error = errno;
    uint64_t keep = landed_bytes_;
    uint64_t records = landed_records_;
    for (const Run& run : runs_) {
        if (run.end <= landed) {
            records += (run.end - run.begin) / run.record_bytes;
            keep = run.end;
            continue;
        }
        const uint64_t whole = (landed - run.begin) / run.record_bytes;
        records += whole;
        keep = run.begin + whole * run.record_bytes;
        break;
    }
    buffer_.clear();
    runs_.clear();
    landed_bytes_ = keep;
    landed_records_ = records;
    std::string kept;
    if (!stream_ && ftruncate(file_.Fd(), static_cast<off_t>(keep)) == 0 && describe_) {
        kept = " (kept " + describe_(records) + ")";
    }
    if (ok_ && error == EINTR) {
        std::fprintf(stderr, "textdemo: %s: stopped with %s written\n", path_.c_str(),
                     describe_ ? describe_(records).c_str() : "what came before");
    } else if (ok_) {
        std::fprintf(stderr, "textdemo: cannot write %s: %s%s\n", path_.c_str(),
                     std::strerror(error), kept.c_str());
    }
    ok_ = false;
}

bool CaptureFile::Flush()
{
    if (!ok_ || !file_.IsOpen()) {
        return ok_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed_ < kFlushInterval) {
        return ok_;
    }
    flushed_ = now;
    return FlushBuffer();
}

bool CaptureFile::FlushAll()
{
    return FlushBuffer();
}

bool CaptureFile::Overwrite(uint64_t offset, const void* bytes, std::size_t count)
{
    if (!file_.IsOpen() || stream_) {
        return false;
    }
    FlushBuffer();
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = pwrite(file_.Fd(), at, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail("write");
            return false;
        }
        at += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void CaptureFile::FailWrite()
{
    const int error = errno;
    // If this flush fails, CutBack has already reported it. Otherwise no runs are left, so CutBack
    // keeps all that landed and reports the caller's error.
    if (FlushBuffer()) {
        errno = error;
        CutBack(landed_bytes_);
    }
}

bool CaptureFile::Place()
{
    if (!ok_ || !file_.IsOpen()) {
        return false;
    }
    if (!placed_ && !file_.Place()) {
        Fail("create");
        return false;
    }
    placed_ = true;
    return true;
}

bool CaptureFile::Close()
{
    if (!file_.IsOpen()) {
        return ok_;
    }
    FlushBuffer();
    if (!placed_) {
        file_.Abandon();
    } else if (!file_.Finish() && ok_) {
        Fail("write");
    } else if (ok_ && describe_ && SayingWhatCapturesHold()) {
        std::fprintf(stderr, "textdemo: %s holds %s\n", path_.c_str(),
                     describe_(landed_records_).c_str());
    }
    return ok_;
}

void ReportNoFrame(const std::string& path, bool stream, bool clip)
{
    if (SettingUpCaptures()) {
        return;
    }
    std::fprintf(stderr, "textdemo: %s: %s: the run ended before %s first frame\n", path.c_str(),
                 stream ? "holds no frame" : "not written", clip ? "the clip's" : "its");
}

namespace {

std::string Count(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A dump holds nothing before its first record: one that got none is not
// made, and the run says so.
bool CloseDump(CaptureFile& file, const std::string& path)
{
    const bool placed = file.Placed();
    if (!file.Close()) {
        return false;
    }
    if (!placed) {
        ReportNoFrame(path, false, false);
    }
    return placed;
}

class FrameDumpSink final : public CaptureSink {
  public:
    bool Open(const std::string& path)
    {
        path_ = path;
        return file_.Open(
            path, [](uint64_t records) { return Count(records, "whole frame", "whole frames"); });
    }

    bool FrameDrawn(const uint8_t* video, uint64_t) override
    {
        return file_.Place() && file_.Write(video, kVideoBytes, kVideoBytes) && file_.Flush();
    }

    bool Close(uint64_t) override { return CloseDump(file_, path_); }

  private:
    CaptureFile file_;
    std::string path_;
};

class SpeakerLogSink final : public CaptureSink {
  public:
    bool Open(const std::string& path)
    {
        path_ = path;
        return file_.Open(path, [](uint64_t records) {
            return "the tones of " + Count(records, "frame", "frames");
        });
    }

    bool FrameEnded(uint16_t tone_hz, uint64_t) override
    {
        char line[16];
        int length = std::snprintf(line, sizeof line, "%u\n", unsigned{tone_hz});
        return file_.Place() && file_.Write(line, static_cast<std::size_t>(length)) &&
               file_.Flush();
    }

    bool Close(uint64_t) override { return CloseDump(file_, path_); }

  private:
    CaptureFile file_;
    std::string path_;
};

template <typename Sink> std::unique_ptr<CaptureSink> OpenSink(const std::string& path)
{
    auto sink = std::make_unique<Sink>();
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
