#pragma once

// Where a capture's bytes go, one rule for every capture. What is not a
// regular file (a pipe, a FIFO, a terminal, a device) is written through in
// order and never replaced; a symlink is followed, so that its target is
// what gets written or replaced and the link stays, but only where the
// system's own guard for shared folders would follow it: never a link that
// another user left in a sticky, world-writable folder. Only a regular file
// or a new name is the capture's to make. A name the capture cannot be made
// at (a folder, a missing parent, no permission) is found before the show
// starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/file_descriptor.h"

namespace textdemo {

// How a capture puts its file in place. Either way a regular file is written
// beside its target and takes the target's place at once, so that until
// then the target is as it was.
enum class OutputWrite : uint8_t {
    // Once it is whole (the page, the snapshots): a failed run leaves the old
    // file or none, never half of one.
    Whole,
    // At the capture's first frame, and written in place from then on (the
    // videos, the sound, the recording, the dumps): a run stopped at any
    // moment after that leaves what it wrote, and one that ends before it
    // leaves no file of its own. An existing file in a folder that takes no
    // new one is emptied at that frame and written in place instead.
    FromFirstFrame,
};

struct OutputPath {
    // As the user wrote it: what messages say, and what a stream is opened
    // by (a name such as /dev/stdout reaches an open descriptor only through
    // the system's own lookup).
    std::string given;
    // The regular file to make or replace, every symlink of the name
    // followed: its folder as it can be reached from here (not made
    // absolute, so that a name under a working folder deeper than the
    // system's longest path still works) and its name there. Empty when
    // there is no name to put a new file at (a file reached through a
    // descriptor whose file was deleted, or, for FromFirstFrame, one in a
    // folder that takes no new file): it is then written in place.
    std::string folder;
    std::string name;
    // The folder, held open from the check on: the file lands in it under
    // its name wherever the folder is moved meanwhile.
    std::shared_ptr<UniqueFd> folder_fd;
    // Not a regular file: written through, never replaced, cut back or
    // rewound.
    bool stream = false;
    // What tells two outputs apart: an existing file's device and inode, or
    // a new one's folder and name.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    // An existing file's type, permissions and owners, which its
    // replacement keeps.
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool null_device = false;

    bool HasTarget() const { return !name.empty(); }
};

// Where a capture of `how` writes `path`, its folder opened; unset, with
// `problem` the reason ("Is a directory"), when it cannot be made there.
std::optional<OutputPath> CheckOutputPath(const std::string& path, OutputWrite how,
                                          std::string& problem);

// Whether two outputs are one file. The null device is not: captures given
// it in turn lose nothing to each other.
bool SameOutput(const OutputPath& a, const OutputPath& b);

// A capture's file. What it holds before it is put in place waits in a
// file with no name in its target's folder, which takes the target's place
// by a rename (under a short name beside it for a moment) when Finish finds
// it whole or Place finds the capture holding something; from then on it
// is written in place. So a run killed at any moment leaves no temporary
// name behind. Where the replaced file's owner cannot be kept (another
// user's file, a folder that takes no new file), what was held is instead
// copied into the file itself at that moment, and the rest written there.
// A stream is opened and written through from the start. A capture that
// gives it to another library (one that opens files by name) hands over
// Path(), and is then written in place from the start where it cannot be
// renamed.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Anything not put in place is dropped.
    ~OutputFile() { Abandon(); }

    // Makes the file that waits for the target's place, or opens the
    // stream. False with errno set.
    bool Open(const OutputPath& output);
    int Fd() const { return fd_.Get(); }
    bool IsOpen() const { return fd_.IsOpen(); }
    // A name the bytes can be opened by: the waiting file's (through the
    // process's descriptors) until the file is put in place, then its
    // target's; the stream's own.
    const std::string& Path();
    // Puts the file in place now; it stays open and is written in place. At
    // once true for a stream, or once done. False with errno set, the target
    // as it was.
    bool Place();
    // Writes all of `bytes`, then finishes. False with errno set.
    bool Commit(std::string_view bytes);
    // Closes, having put the file in place: flushed to the disk first when it
    // takes its target's place whole. False with errno set, and nothing left
    // behind of a file not yet in place.
    bool Finish();
    // Closes, and drops the file unless it was put in place.
    void Abandon();

  private:
    bool OpenWaiting(const OutputPath& output);
    bool Rename();
    bool CopyInPlace();

    UniqueFd fd_;
    // In place: the target itself, until what waits is copied into it.
    UniqueFd target_fd_;
    std::shared_ptr<UniqueFd> folder_;
    std::string path_;
    std::string given_;
    std::string name_;
    std::string target_;
    // A name the waiting file has beside its target, if any.
    std::string temporary_;
    // What fd_ is until the file is put in place: a file of the target's
    // folder with no name, or with a temporary one where the file system
    // has no such files.
    bool waiting_ = false;
    bool unnamed_ = false;
    bool in_place_ = false;
    bool handed_over_ = false;
};

} // namespace textdemo
