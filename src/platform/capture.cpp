#include "platform/capture.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_mode.h"

namespace textdemo {

namespace {

inline constexpr std::size_t kFileBuffer = std::size_t{1} << 16;
// Watched in real time a frame takes longer than this, so every frame is
// flushed; headless, a whole show flushes a few times.
inline constexpr std::chrono::milliseconds kFlushInterval{5};

} // namespace

CaptureFile::~CaptureFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void CaptureFile::Fail(const char* what)
{
    if (ok_) {
        std::fprintf(stderr, "textdemo: cannot %s %s: %s\n", what, path_.c_str(),
                     std::strerror(errno));
    }
    ok_ = false;
}

bool CaptureFile::Open(const std::string& path)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        Fail("create");
        return ok_;
    }
    // A frame dump is 4000 bytes a frame: written in stdio's default blocks,
    // a whole show costs ten thousand system calls and, on a file system,
    // more time than the show itself. A pipe or a terminal keeps the small
    // blocks, so whoever reads it live gets each frame as it is drawn.
    struct stat status {};
    if (fstat(fileno(file_), &status) == 0 && !S_ISFIFO(status.st_mode) &&
        !S_ISSOCK(status.st_mode) && !isatty(fileno(file_))) {
        // Given a null buffer the C library ignores the size.
        buffer_ = std::make_unique<char[]>(kFileBuffer);
        std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBuffer);
    }
    return ok_;
}

bool CaptureFile::Write(const void* bytes, std::size_t count)
{
    if (!ok_ || file_ == nullptr) {
        return false;
    }
    if (std::fwrite(bytes, 1, count, file_) != count) {
        Fail("write");
    }
    return ok_;
}

bool CaptureFile::Flush()
{
    if (!ok_ || file_ == nullptr) {
        return ok_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed_ < kFlushInterval) {
        return ok_;
    }
    flushed_ = now;
    if (std::fflush(file_) != 0) {
        Fail("write");
    }
    return ok_;
}

bool CaptureFile::Close()
{
    if (file_ == nullptr) {
        return ok_;
    }
    if (std::fflush(file_) != 0) {
        Fail("write");
    }
    if (std::fclose(file_) != 0) {
        Fail("write");
    }
    file_ = nullptr;
    return ok_;
}

namespace {

class FrameDumpSink final : public CaptureSink {
  public:
    bool Open(const std::string& path) { return file_.Open(path); }

    bool FrameDrawn(const uint8_t* video, uint64_t) override
    {
        return file_.Write(video, kVideoBytes) && file_.Flush();
    }

    bool Close(uint64_t) override { return file_.Close(); }

  private:
    CaptureFile file_;
};

class SpeakerLogSink final : public CaptureSink {
  public:
    bool Open(const std::string& path) { return file_.Open(path); }

    bool FrameEnded(uint16_t tone_hz, uint64_t) override
    {
        char line[16];
        int length = std::snprintf(line, sizeof line, "%u\n", unsigned{tone_hz});
        return file_.Write(line, static_cast<std::size_t>(length)) && file_.Flush();
    }

    bool Close(uint64_t) override { return file_.Close(); }

  private:
    CaptureFile file_;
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
