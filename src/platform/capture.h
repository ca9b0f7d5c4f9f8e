#pragma once

// The capture files: a dump of video memory per frame, and a log of the tone
// the speaker sounds at the end of each frame.

#include <cstdint>
#include <cstdio>
#include <string>

namespace textdemo {

// A file written in one stream of appends. Every failure (the file cannot be
// created, a write or the final flush fails) is reported once on stderr, and
// Ok() stays false from then on.
class CaptureFile {
  public:
    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile();

    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const void* bytes, std::size_t count);
    // Flushes and closes; false if anything written was lost.
    bool Close();
    bool Ok() const { return ok_; }

  private:
    void Fail(const char* what);

    std::FILE* file_ = nullptr;
    std::string path_;
    bool ok_ = true;
};

} // namespace textdemo
