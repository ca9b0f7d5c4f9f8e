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

// How a capture puts its file in place.
enum class OutputWrite : uint8_t {
    // Opened at the start, emptied and appended to (the dumps, the sound, the
    // recording).
    InPlace,
    // Written whole under a temporary name beside its target, then renamed
    // onto it (the page, the snapshots), so that a failed run leaves the old
    // file or none, never half of one.
    Beside,
};

struct OutputPath {
    // As the user wrote it: what messages say, and what a stream is opened
    // by (a name such as /dev/stdout reaches an open descriptor only through
    // the system's own lookup).
    std::string given;
    // Beside only: the regular file to replace, every symlink of the name
    // followed, in its folder's canonical name. Empty when the file has no
    // name to put a new one at (reached through a descriptor whose file was
    // deleted): it is then emptied and written in place.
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

// Opens an InPlace output for writing: a stream as it is, a regular file
// created or emptied. Not open, with errno set, on failure.
UniqueFd OpenOutput(const OutputPath& output);

// A Beside output: a file written under a temporary name next to its target
// and renamed onto it by Finish; a stream is opened and written through. A
// capture that gives it to another library (one that opens files by name)
// hands over Path().
class WholeOutput {
  public:
    WholeOutput() = default;
    WholeOutput(const WholeOutput&) = delete;
    WholeOutput& operator=(const WholeOutput&) = delete;
    // Anything not finished is removed.
    ~WholeOutput() { Abandon(); }

    // Creates the temporary file, or opens the stream. False with errno set.
    bool Open(const OutputPath& output);
    int Fd() const { return fd_.Get(); }
    // The name the bytes go to until Finish: the temporary file's, or the
    // stream's own.
    const std::string& Path() const { return path_; }
    // Writes all of `bytes`, then finishes. False with errno set.
    bool Commit(std::string_view bytes);
    // Puts the file in place: flushed to the disk, closed and renamed onto
    // its target. False with errno set, and nothing left behind.
    bool Finish();
    // Closes, and removes the temporary file.
    void Abandon();

  private:
    UniqueFd fd_;
    std::string path_;
    std::string target_;
    bool temporary_ = false;
};

} // namespace textdemo
