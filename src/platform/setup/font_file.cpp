#include "platform/setup/font_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace textdemo {

namespace {

// Far more than any console font, compressed or not; the parser has the
// exact limits.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_path.c_str(), "rb"));
    if (!file) {
        if (is_default) {
            std::fprintf(stderr, "textdemo: cannot open %s: %s (%s)\n", what.c_str(),
                         std::strerror(errno), Advice(is_default).c_str());
        } else {
            std::fprintf(stderr, "textdemo: cannot open %s: %s\n", what.c_str(),
                         std::strerror(errno));
        }
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > kMaxFileBytes) {
            std::fprintf(stderr, "textdemo: %s: larger than 16 MB: not a console font (%s)\n",
                         what.c_str(), Advice(is_default).c_str());
            return std::nullopt;
        }
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        std::fprintf(stderr, "textdemo: cannot read %s: %s (%s)\n", what.c_str(),
                     std::strerror(errno), Advice(is_default).c_str());
        return std::nullopt;
    }
    std::string error;
    std::optional<Font> font = ParseFont(bytes, error);
    if (!font) {
        std::fprintf(stderr, "textdemo: %s: %s (%s)\n", what.c_str(), error.c_str(),
                     Advice(is_default).c_str());
    }
    return font;
}

} // namespace textdemo
