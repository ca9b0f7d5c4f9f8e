/*
 * Closes, reserves and writes descriptors with plain system calls, reporting failure to the caller
 * as false.
 */
#include "platform/file_descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace textdemo {

bool UniqueFd::Reset(int fd)
{
    bool ok = true;
    // Resetting to the number already held must not close it, or the object would own a closed
    // descriptor.
    if (fd_ >= 0 && fd_ != fd) {
        // Linux frees the descriptor even when close reports an error: it is
        // never retried.
        ok = close(fd_) == 0;
    }
    fd_ = fd;
    return ok;
}

bool SpareDescriptors::Take(int count)
{
    count_ = count;
    // Spares already held count towards the total: with two in hand, Take(3) opens one more.
    while (static_cast<int>(spare_.size()) < count) {
        UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.IsOpen()) {
            return false;
        }
        spare_.push_back(std::move(fd));
    }
    return true;
}

void SpareDescriptors::Release()
{
    spare_.clear();
}

bool WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(fd, at, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // A write may take only part: 4 of 10 bytes leaves 6 to go.
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace textdemo
