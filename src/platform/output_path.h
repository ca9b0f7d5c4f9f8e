#pragma once

// Where a capture's bytes go, one rule for every capture. What is not a
// regular file (a pipe, a FIFO, a terminal, a device) is written through in
// order and never replaced; a symlink is followed, so that its target is
// what gets written or replaced and the link stays; only a regular file or a
// new name is the capture's to make. A name the capture cannot be made at (a
// folder, a missing parent, no permission) is found before the show starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/file_descriptor.h"

namespace textdemo {

// How a capture puts its file in place. Either way a regular file is written
// under a temporary name beside its target and takes the target's place by a
// rename, so that until then the target is as it was.
enum class OutputWrite : uint8_t {
    // Once it is whole (the page, the snapshots): a failed run leaves the old
    // file or none, never half of one.
    Whole,
    // At the capture's first frame, and written in place from then on (the
    // videos, the sound, the recording, the dumps): a run stopped at any
    // moment after that leaves what it wrote, and one that ends before it
    // leaves no file of its own. An existing file in a folder that takes no
    // new one is emptied at the start and written in place instead.
    FromFirstFrame,
};

struct OutputPath {
    // As the user wrote it: what messages say, and what a stream is opened
    // by (a name such as /dev/stdout reaches an open descriptor only through
    // the system's own lookup).
    std::string given;
    // The regular file to replace, every symlink of the name followed, in its
    // folder's canonical name. Empty when there is no name to put a new file
    // at (a file reached through a descriptor whose file was deleted, or, for
    // FromFirstFrame, one in a folder that takes no new file): it is then
    // emptied and written in place.
    std::string target;
    // Not a regular file: written through, never replaced, cut back or
    // rewound.
    bool stream = false;
    // What tells two outputs apart: an existing file's device and inode, or
    // a new one's canonical name.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string new_name;
    // An existing file's type and permissions, which its replacement keeps.
    mode_t mode = 0;
    bool null_device = false;
};

// Where a capture of `how` writes `path`; unset, with `problem` the system's
// reason ("Is a directory"), when it cannot be made there.
std::optional<OutputPath> CheckOutputPath(const std::string& path, OutputWrite how,
                                          std::string& problem);

// Whether two outputs are one file. The null device is not: captures given
// it in turn lose nothing to each other.
bool SameOutput(const OutputPath& a, const OutputPath& b);

// A capture's file: written under a temporary name beside its target and
// renamed onto it, by Finish once it is whole or by Place as soon as the
// capture holds something, after which it is written in place. One that is
// never put in place is removed, and its target left as it was. A stream,
// and a file with no target to put a new one at, is opened and written
// through from the start. A capture that gives it to another library (one
// that opens files by name) hands over Path().
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Anything not put in place is removed.
    ~OutputFile() { Abandon(); }

    // Creates the temporary file, or opens the stream. False with errno set.
    bool Open(const OutputPath& output);
    int Fd() const { return fd_.Get(); }
    bool IsOpen() const { return fd_.IsOpen(); }
    // The name the bytes are at: the temporary file's until the file is put
    // in place, then its target's; the stream's own.
    const std::string& Path() const { return path_; }
    // Renames the file onto its target now; it stays open and is written in
    // place. At once true for a stream, or once done. False with errno set,
    // the target as it was.
    bool Place();
    // Writes all of `bytes`, then finishes. False with errno set.
    bool Commit(std::string_view bytes);
    // Closes, having put the file in place: flushed to the disk first when it
    // takes its target's place whole. False with errno set, and nothing left
    // behind of a file not yet in place.
    bool Finish();
    // Closes, and removes the file unless it was put in place.
    void Abandon();

  private:
    UniqueFd fd_;
    std::string path_;
    std::string target_;
    bool temporary_ = false;
};

} // namespace textdemo
