// The capture files written in the C library's default blocks: the unit as the
// program had it before it was made faster, kept as the reference that
// show_bench times the program against.

#include "platform/capture.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace textdemo {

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

// Left to the C library's blocks, as then.
bool CaptureFile::Flush()
{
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
        return file_.Write(video, kVideoBytes);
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
        return file_.Write(line, static_cast<std::size_t>(length));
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
