#include "platform/output_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace textdemo {

namespace {

// As many links as the system itself follows before it says ELOOP.
inline constexpr int kMostLinks = 40;
inline constexpr int kTemporaryNameTries = 100;

std::string Folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name with the symlinks of its last part followed, as the system
// follows them when it opens it; unset with errno set for a loop.
std::optional<std::string> FollowLinks(std::string path)
{
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) {
            return path;
        }
        const std::string next(link, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : Folder(path) + "/" + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

// The folder's canonical name and the file's name in it, once the folder
// is known to take new files; empty with errno set otherwise.
std::string InWritableFolder(const std::string& path)
{
    const std::string name = Name(path);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return {};
    }
    std::unique_ptr<char, decltype(&std::free)> folder(realpath(Folder(path).c_str(), nullptr),
                                                       &std::free);
    if (!folder || access(folder.get(), W_OK | X_OK) != 0) {
        return {};
    }
    const std::string canonical = folder.get();
    return (canonical == "/" ? "" : canonical) + "/" + name;
}

bool Fail(std::string& problem)
{
    problem = std::strerror(errno);
    return false;
}

bool CheckExisting(const struct stat& status, OutputWrite how, OutputPath& output,
                   std::string& problem)
{
    output.exists = true;
    output.device = status.st_dev;
    output.inode = status.st_ino;
    output.mode = status.st_mode;
    output.null_device = S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return Fail(problem);
    }
    if (!S_ISREG(status.st_mode)) {
        output.stream = true;
        return true;
    }
    if (access(output.given.c_str(), W_OK) != 0) {
        return Fail(problem);
    }
    std::optional<std::string> target = FollowLinks(output.given);
    if (!target) {
        return Fail(problem);
    }
    // A name that leads somewhere else than the file (a descriptor's link to
    // a deleted file names no path) leaves the file to be written in place.
    struct stat at_target {};
    if (stat(target->c_str(), &at_target) != 0 || at_target.st_dev != status.st_dev ||
        at_target.st_ino != status.st_ino) {
        return true;
    }
    output.target = InWritableFolder(*target);
    // A file that can be written but not replaced is still the capture's to
    // write, in place, when it is not to be whole or nothing.
    return !output.target.empty() || how == OutputWrite::FromFirstFrame || Fail(problem);
}

// Opens a stream as it is, or a file with no target to put a new one at,
// emptied.
UniqueFd OpenInPlace(const OutputPath& output)
{
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (output.stream ? 0 : O_CREAT | O_TRUNC);
    return UniqueFd(open(output.given.c_str(), flags, 0666));
}

} // namespace

std::optional<OutputPath> CheckOutputPath(const std::string& path, OutputWrite how,
                                          std::string& problem)
{
    OutputPath output;
    output.given = path;
    struct stat status {};
    if (path.empty()) {
        errno = ENOENT;
    } else if (stat(path.c_str(), &status) == 0) {
        if (!CheckExisting(status, how, output, problem)) {
            return std::nullopt;
        }
        return output;
    }
    if (errno != ENOENT) {
        Fail(problem);
        return std::nullopt;
    }
    // A new file, or one that a dangling link names: it is made where the
    // link points, and the link stays.
    std::optional<std::string> target = FollowLinks(path);
    if (!target) {
        Fail(problem);
        return std::nullopt;
    }
    output.new_name = InWritableFolder(*target);
    if (output.new_name.empty()) {
        Fail(problem);
        return std::nullopt;
    }
    output.target = output.new_name;
    return output;
}

bool SameOutput(const OutputPath& a, const OutputPath& b)
{
    if (a.exists != b.exists) {
        return false;
    }
    if (a.exists) {
        return a.device == b.device && a.inode == b.inode && !a.null_device;
    }
    return a.new_name == b.new_name;
}

bool OutputFile::Open(const OutputPath& output)
{
    Abandon();
    if (output.stream || output.target.empty()) {
        path_ = output.given;
        fd_ = OpenInPlace(output);
        return fd_.IsOpen();
    }
    // A replacement keeps the permissions of the file it replaces; a new
    // file gets those of any file the user creates.
    const mode_t mode = output.exists ? output.mode & 07777 : 0666;
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string name = output.target + ".part";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[letter(random)];
        }
        fd_.Reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd_.IsOpen()) {
            if (output.exists) {
                fchmod(fd_.Get(), mode);
            }
            path_ = std::move(name);
            target_ = output.target;
            temporary_ = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool OutputFile::Place()
{
    if (!temporary_) {
        return true;
    }
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    path_ = target_;
    temporary_ = false;
    return true;
}

bool OutputFile::Commit(std::string_view bytes)
{
    if (!WriteAll(fd_.Get(), bytes.data(), bytes.size())) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    return Finish();
}

bool OutputFile::Finish()
{
    bool ok = !temporary_ || fsync(fd_.Get()) == 0;
    int error = errno;
    if (!fd_.Reset() && ok) {
        ok = false;
        error = errno;
    }
    if (ok && temporary_ && std::rename(path_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok && temporary_) {
        unlink(path_.c_str());
    }
    temporary_ = false;
    errno = error;
    return ok;
}

void OutputFile::Abandon()
{
    const int error = errno;
    fd_.Reset();
    if (temporary_) {
        unlink(path_.c_str());
        temporary_ = false;
    }
    errno = error;
}

} // namespace textdemo
