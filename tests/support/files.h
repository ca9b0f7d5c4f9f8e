#pragma once

// Files for the tests: a whole file read back, names and folders in the
// temporary directory that no other test uses at the same time, and
// non-regular files a capture may be pointed at.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace textdemo::testing {

// The whole file, byte for byte; empty when it cannot be read (a test that
// cares whether it exists says so itself).
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

// A path in the test's temporary directory, ending in `name`, that no other
// test, nor the same test in another process, nor another call, uses. The
// test's name is in it, so that what a failed run leaves says whose it is.
inline std::string TempPath(const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    std::string owner = "textdemo";
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        owner = owner + "_" + test->test_suite_name() + "_" + test->name();
        // Parameterised tests have slashes in their names.
        std::replace(owner.begin(), owner.end(), '/', '_');
    }
    return ::testing::TempDir() + owner + "_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter) + "_" + name;
}

// A fresh, empty folder in the temporary directory, removed by its owner.
inline std::filesystem::path EmptyFolder(const std::string& name)
{
    const std::filesystem::path dir = TempPath(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The system's character device /dev/`name` (major, minor), by a name the
// tests may write through without risk to the system: where the test could
// replace the system's own node (as root), a node of its own in `dir`, so
// that a capture that wrongly replaced what it was given would replace only
// that; the system's own where the test cannot touch /dev. Unset when
// neither can be had.
inline std::optional<std::filesystem::path>
OwnDevice(const std::filesystem::path& dir, const std::string& name, unsigned major, unsigned minor)
{
    const std::filesystem::path system = "/dev/" + name;
    if (access("/dev", W_OK) != 0) {
        return std::filesystem::exists(system) ? std::optional(system) : std::nullopt;
    }
    const std::filesystem::path own = dir / name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        return std::nullopt;
    }
    return own;
}

// The standard output of whoever opens it, by a link of the test's own: the
// real /dev/stdout is never named, so a capture that wrongly replaced the
// name would replace only the link.
inline std::filesystem::path OwnStdout(const std::filesystem::path& dir)
{
    const std::filesystem::path link = dir / "stdout";
    std::filesystem::create_symlink("/proc/self/fd/1", link);
    return link;
}

// A FIFO made at `fifo`, read to its end into the file `copy` on a thread
// of its own, as a program at the pipe's other end would: for the captures
// that stream. Join() waits until the writer has closed it.
class FifoCopy {
  public:
    FifoCopy(const std::filesystem::path& fifo, const std::filesystem::path& copy)
        : made_(mkfifo(fifo.c_str(), 0600) == 0), reader_([fifo, copy, this] {
              if (!made_) {
                  return;
              }
              const int in = open(fifo.c_str(), O_RDONLY);
              const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
              char bytes[65536];
              ssize_t count = 0;
              while ((count = read(in, bytes, sizeof bytes)) > 0) {
                  EXPECT_EQ(write(out, bytes, static_cast<std::size_t>(count)), count);
              }
              close(in);
              close(out);
          })
    {
    }
    FifoCopy(const FifoCopy&) = delete;
    FifoCopy& operator=(const FifoCopy&) = delete;
    ~FifoCopy() { Join(); }

    bool Made() const { return made_; }
    void Join()
    {
        if (reader_.joinable()) {
            reader_.join();
        }
    }

  private:
    const bool made_;
    std::thread reader_;
};

} // namespace textdemo::testing
