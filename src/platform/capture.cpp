#include "platform/capture.h"

#include <cerrno>
#include <cstring>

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

} // namespace textdemo
