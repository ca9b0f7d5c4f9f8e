/*
 * Reads a whole font file into memory and hands the bytes to ParseFont. The path is opened, the
 * open descriptor is checked to be a regular file, and its bytes are gathered in chunks up to a
 * size limit. Each failure prints one line that names the font and returns an unset font.
 */
#include "platform/setup/font_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace textdemo {

namespace {

// Far more than any console font, compressed or not; the parser has the
// exact limits.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;

// The default font may simply not be installed, so its advice names the package; for a file the
// user chose, it says what kind of font will do.
std::string Advice(bool is_default)
{
    return is_default ? "install Debian's console-data package, or pass --font FILE"
                      : "pass --font with a PSF font of 8-pixel-wide glyphs";
}

} // namespace

std::optional<Font> LoadPictureFont(const std::string& path)
{
    const bool is_default = path.empty();
    const std::string file_path = is_default ? std::string(kDefaultFontPath) : path;
    const std::string what = is_default ? "the default font " + file_path : "--font " + file_path;

    // Without blocking: a FIFO with no writer would hold the open forever.
    // Only a regular file is read, so a device cannot be read forever either.
    UniqueFd file(open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.IsOpen()) {
        if (is_default) {
            std::fprintf(stderr, "textdemo: cannot open %s: %s (%s)\n", what.c_str(),
                         std::strerror(errno), Advice(is_default).c_str());
        } else {
            std::fprintf(stderr, "textdemo: cannot open %s: %s\n", what.c_str(),
                         std::strerror(errno));
        }
        return std::nullopt;
    }
    struct stat status {};
    // Asked of the descriptor rather than the path, so the file checked is the one read below,
    // even if the name is given to another meanwhile.
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "textdemo: %s: not a regular file: not a console font (%s)\n",
                     what.c_str(), Advice(is_default).c_str());
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(file.Get(), chunk, sizeof chunk);
        // A signal that interrupts the read before any data came is no failure: the same read is
        // tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::fprintf(stderr, "textdemo: cannot read %s: %s (%s)\n", what.c_str(),
                         std::strerror(errno), Advice(is_default).c_str());
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Checked after every chunk, so a huge file is given up early: at most 16777216 + 65536
        // bytes are ever held. A file of exactly 16777216 bytes still passes.
        if (bytes.size() > kMaxFileBytes) {
            std::fprintf(stderr, "textdemo: %s: larger than 16 MB: not a console font (%s)\n",
                         what.c_str(), Advice(is_default).c_str());
            return std::nullopt;
        }
    }
    std::string error;
    std::optional<Font> font = ParseFont(bytes, error);
    // After the message the unset font falls through to the return, as the failure result.
    if (!font) {
        std::fprintf(stderr, "textdemo: %s: %s (%s)\n", what.c_str(), error.c_str(),
                     Advice(is_default).c_str());
    }
    return font;
}

} // namespace textdemo
