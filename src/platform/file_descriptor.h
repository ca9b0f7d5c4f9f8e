#pragma once

// File descriptors owned, closed once by their owner; and the one loop that
// writes a whole buffer to one.

#include <cstddef>
#include <vector>

namespace textdemo {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what it owns (if anything) and owns `fd` instead. False if the
    // close reported an error (for a file, data that did not land).
    bool Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Descriptors kept for a file that is only opened later in the run (a
// snapshot at its frame), so that a run short of them fails before the
// show, not after the other captures have replaced their files.
class SpareDescriptors {
  public:
    // False, with errno set, when `count` more cannot be had.
    bool Take(int count);
    // Gives them back to the system, to be opened for real.
    void Release();

  private:
    int count_ = 0;
    std::vector<UniqueFd> spare_;
};

// Writes all of `bytes`, going on after a signal; false when a write fails
// otherwise or takes nothing. Async-signal-safe.
bool WriteAll(int fd, const void* bytes, std::size_t count);

} // namespace textdemo
