#include "platform/snapshot/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include <png.h>

namespace textdemo {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ImageFreer {
    void operator()(png_image* image) const { png_image_free(image); }
};

// Colour indices for the picture and its palette (R, G, B a colour), or
// false if it has more than 256 colours.
bool Palettise(const uint32_t* pixels, std::size_t count, std::vector<uint8_t>& indices,
               std::vector<uint8_t>& palette)
{
    std::unordered_map<uint32_t, uint8_t> index_of;
    indices.resize(count);
    uint32_t last = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t colour = pixels[i] & 0xFFFFFF;
        if (!have_last || colour != last) {
            auto found = index_of.find(colour);
            if (found == index_of.end()) {
                if (index_of.size() == 256) {
                    return false;
                }
                auto index = static_cast<uint8_t>(index_of.size());
                found = index_of.emplace(colour, index).first;
                palette.push_back(static_cast<uint8_t>(colour >> 16));
                palette.push_back(static_cast<uint8_t>(colour >> 8));
                palette.push_back(static_cast<uint8_t>(colour));
            }
            last = colour;
            last_index = found->second;
            have_last = true;
        }
        indices[i] = last_index;
    }
    return true;
}

} // namespace

bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels,
              std::string& error)
{
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);

    std::vector<uint8_t> bytes;
    std::vector<uint8_t> palette;
    png_int_32 stride = width;
    if (Palettise(pixels, count, bytes, palette)) {
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = static_cast<png_uint_32>(palette.size() / 3);
    } else {
        palette.clear();
        image.format = PNG_FORMAT_RGB;
        bytes.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
            bytes[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            bytes[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
        }
        stride = width * 3;
    }

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = false;
    {
        std::unique_ptr<png_image, ImageFreer> owner(&image);
        ok = png_image_write_to_stdio(&image, file.get(), 0, bytes.data(), stride,
                                      palette.empty() ? nullptr : palette.data()) != 0;
        if (!ok) {
            error = image.message;
        }
    }
    if (ok && std::fflush(file.get()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file.release()) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    // Only a file of our own making goes: a device or a pipe named as the
    // file stays.
    std::error_code ignored;
    if (!ok && std::filesystem::is_regular_file(path, ignored)) {
        std::remove(path.c_str());
    }
    return ok;
}

} // namespace textdemo
