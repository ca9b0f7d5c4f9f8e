#include "platform/output_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace textdemo {

namespace {

// As many links as the system itself follows before it says ELOOP.
inline constexpr int kMostLinks = 40;
inline constexpr int kTemporaryNameTries = 100;
// The longest name most file systems take; a folder that says otherwise is
// asked.
inline constexpr std::size_t kLongestName = 255;
inline constexpr char kPart[] = ".part";
inline constexpr std::size_t kRandomLetters = 6;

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

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder == ".") {
        return name;
    }
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The system's guard for shared folders, whatever its setting: a link in a
// sticky, world-writable folder (/tmp) is followed only when it is the
// user's own or the folder owner's, so that another user cannot aim a
// capture at a file of the user's choosing.
bool MayFollow(const std::string& link, const struct stat& link_status)
{
    struct stat folder {};
    if (stat(Folder(link).c_str(), &folder) != 0) {
        return true;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link_status.st_uid == geteuid() || link_status.st_uid == folder.st_uid;
}

// The name with the symlinks of its last part followed, as the system
// follows them when it opens it; unset with `problem` set for a loop or a
// link that is not followed.
std::optional<std::string> FollowLinks(std::string path, std::string& problem)
{
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        if (!MayFollow(path, status)) {
            problem = "a link that another user made in a shared folder is not followed";
            return std::nullopt;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) {
            return path;
        }
        const std::string next(link, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : Join(Folder(path), next);
    }
    problem = std::strerror(ELOOP);
    return std::nullopt;
}

bool Fail(std::string& problem)
{
    problem = std::strerror(errno);
    return false;
}

// Whether a new file can be made in `path`'s folder under its name.
bool FolderTakesFiles(const std::string& path)
{
    const std::string name = Name(path);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return false;
    }
    return access(Folder(path).c_str(), W_OK | X_OK) == 0;
}

// Opens the folder of `path` and says which it is.
bool HoldFolder(const std::string& path, OutputPath& output, std::string& problem)
{
    output.folder = Folder(path);
    output.name = Name(path);
    auto folder =
        std::make_shared<UniqueFd>(open(output.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!folder->IsOpen() || fstat(folder->Get(), &status) != 0) {
        output.folder.clear();
        output.name.clear();
        return Fail(problem);
    }
    output.folder_fd = std::move(folder);
    output.folder_device = status.st_dev;
    output.folder_inode = status.st_ino;
    return true;
}

bool CheckExisting(const struct stat& status, const std::string& target, OutputWrite how,
                   OutputPath& output, std::string& problem)
{
    output.exists = true;
    output.device = status.st_dev;
    output.inode = status.st_ino;
    output.mode = status.st_mode;
    output.owner = status.st_uid;
    output.group = status.st_gid;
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
    // A name that leads somewhere else than the file (a descriptor's link to
    // a deleted file names no path) leaves the file to be written in place.
    struct stat at_target {};
    if (stat(target.c_str(), &at_target) != 0 || at_target.st_dev != status.st_dev ||
        at_target.st_ino != status.st_ino) {
        return true;
    }
    // A file that can be written but not replaced is still the capture's to
    // write, in place, when it is not to be whole or nothing.
    if (!FolderTakesFiles(target)) {
        return how == OutputWrite::FromFirstFrame || Fail(problem);
    }
    return HoldFolder(target, output, problem);
}

// The name a file waits under for the moment before it takes `name`'s
// place: short enough beside any name the folder takes, cut where no
// character is split.
std::string TemporaryName(const std::string& name, std::size_t longest)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    const std::size_t room = longest - (sizeof kPart - 1) - kRandomLetters;
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    std::string temporary = name.substr(0, keep) + kPart;
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        temporary += kLetters[letter(random)];
    }
    return temporary;
}

std::size_t LongestName(int folder)
{
    const long longest = fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : kLongestName;
}

std::string FdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Copies all of `from` to the start of `to`.
bool CopyAll(int from, int to)
{
    char bytes[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t count = pread(from, bytes, sizeof bytes, at);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        if (!WriteAll(to, bytes, static_cast<std::size_t>(count))) {
            return false;
        }
        at += count;
    }
}

} // namespace

std::optional<OutputPath> CheckOutputPath(const std::string& path, OutputWrite how,
                                          std::string& problem)
{
    OutputPath output;
    output.given = path;
    if (path.empty()) {
        errno = ENOENT;
        Fail(problem);
        return std::nullopt;
    }
    // The links first: one that is not to be followed is not looked
    // through, even to see what it names.
    std::optional<std::string> target = FollowLinks(path, problem);
    if (!target) {
        return std::nullopt;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (!CheckExisting(status, *target, how, output, problem)) {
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
    if (!FolderTakesFiles(*target) || !HoldFolder(*target, output, problem)) {
        Fail(problem);
        return std::nullopt;
    }
    if (output.name.size() > LongestName(output.folder_fd->Get())) {
        errno = ENAMETOOLONG;
        Fail(problem);
        return std::nullopt;
    }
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
    return a.folder_device == b.folder_device && a.folder_inode == b.folder_inode &&
           a.name == b.name;
}

bool OutputFile::Open(const OutputPath& output)
{
    Abandon();
    given_ = output.given;
    path_ = output.given;
    if (output.stream) {
        fd_.Reset(open(output.given.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        return fd_.IsOpen();
    }
    if (!output.HasTarget()) {
        // Written in place; what comes before the first frame waits in
        // memory, the file as it was.
        target_fd_.Reset(open(output.given.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!target_fd_.IsOpen()) {
            return false;
        }
        fd_.Reset(memfd_create("textdemo-capture", MFD_CLOEXEC));
        in_place_ = true;
        waiting_ = fd_.IsOpen();
        return waiting_;
    }
    folder_ = output.folder_fd;
    name_ = output.name;
    target_ = Join(output.folder, output.name);
    if (!OpenWaiting(output)) {
        return false;
    }
    if (!output.exists) {
        return true;
    }
    // A replacement keeps the permissions and owners of the file it
    // replaces. Where the owners cannot be kept (another user's file, which
    // a user may write but not give away), the file itself is written.
    const int error = errno;
    fchmod(fd_.Get(), output.mode & 07777);
    if ((output.owner != geteuid() || output.group != getegid()) &&
        fchown(fd_.Get(), output.owner, output.group) != 0) {
        target_fd_.Reset(
            openat(folder_->Get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
        if (!target_fd_.IsOpen()) {
            const int open_error = errno;
            Abandon();
            errno = open_error;
            return false;
        }
        in_place_ = true;
    }
    errno = error;
    return true;
}

bool OutputFile::OpenWaiting(const OutputPath& output)
{
    // New files get the permissions of any file the user creates.
    const mode_t mode = output.exists ? output.mode & 07777 : 0666;
    // A file with no name until it takes its place: a run killed meanwhile
    // leaves nothing. It is given one through the process's own descriptors
    // where the system does not let the process name it directly.
    fd_.Reset(openat(folder_->Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd_.IsOpen()) {
        struct stat status {};
        if (geteuid() == 0 || stat(FdPath(fd_.Get()).c_str(), &status) == 0) {
            unnamed_ = true;
            waiting_ = true;
            path_ = FdPath(fd_.Get());
            return true;
        }
        fd_.Reset();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false;
    }
    // A file system without such files: a named one beside the target.
    const std::size_t longest = LongestName(folder_->Get());
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string name = TemporaryName(name_, longest);
        fd_.Reset(openat(folder_->Get(), name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        if (fd_.IsOpen()) {
            temporary_ = std::move(name);
            path_ = Join(Folder(target_), temporary_);
            waiting_ = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

const std::string& OutputFile::Path()
{
    handed_over_ = true;
    // What is written by name from here cannot be copied later: a file with
    // no other place to go is written in place from now, as it was given.
    if (waiting_ && in_place_ && !folder_ && !CopyInPlace()) {
        static const std::string kNone;
        return kNone;
    }
    return path_;
}

bool OutputFile::Place()
{
    if (!waiting_) {
        return true;
    }
    // A library writing by name writes the waiting file itself: it can only
    // be renamed.
    return in_place_ && !handed_over_ ? CopyInPlace() : Rename();
}

bool OutputFile::Rename()
{
    const int folder = folder_->Get();
    if (unnamed_) {
        // Named for the moment before the rename: a link cannot replace.
        const std::size_t longest = LongestName(folder);
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            std::string name = TemporaryName(name_, longest);
            if (linkat(fd_.Get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && linkat(AT_FDCWD, FdPath(fd_.Get()).c_str(), folder,
                                           name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
                temporary_ = std::move(name);
                break;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        if (temporary_.empty()) {
            return false;
        }
    }
    if (renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
        const int error = errno;
        if (unnamed_) {
            unlinkat(folder, temporary_.c_str(), 0);
            temporary_.clear();
        }
        errno = error;
        return false;
    }
    temporary_.clear();
    unnamed_ = false;
    waiting_ = false;
    path_ = target_;
    return true;
}

bool OutputFile::CopyInPlace()
{
    if (ftruncate(target_fd_.Get(), 0) != 0 || !CopyAll(fd_.Get(), target_fd_.Get())) {
        return false;
    }
    fd_ = std::move(target_fd_);
    if (!temporary_.empty()) {
        unlinkat(folder_->Get(), temporary_.c_str(), 0);
        temporary_.clear();
    }
    unnamed_ = false;
    waiting_ = false;
    in_place_ = false;
    path_ = target_.empty() ? given_ : target_;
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
    // What takes its target's place whole is on the disk first, so that a
    // crash just after cannot leave an empty file under the name.
    bool ok = !waiting_ || in_place_ || fsync(fd_.Get()) == 0;
    ok = ok && Place();
    int error = errno;
    if (!ok) {
        Abandon();
        errno = error;
        return false;
    }
    if (!fd_.Reset()) {
        ok = false;
        error = errno;
    }
    Abandon();
    errno = error;
    return ok;
}

void OutputFile::Abandon()
{
    const int error = errno;
    fd_.Reset();
    target_fd_.Reset();
    if (!temporary_.empty() && folder_) {
        unlinkat(folder_->Get(), temporary_.c_str(), 0);
    }
    temporary_.clear();
    folder_.reset();
    waiting_ = false;
    unnamed_ = false;
    in_place_ = false;
    handed_over_ = false;
    errno = error;
}

} // namespace textdemo
