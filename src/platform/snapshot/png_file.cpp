/*
 * Turns a picture held as 32-bit words into a PNG in three stages: choose a pixel format, compress
 * in memory, then put the bytes on disk. Palettise tries to give each pixel a one-byte colour
 * index; when it gives up, WritePng unpacks the pixels to three bytes each instead. The output
 * path is looked at only after compression has succeeded, so an error from libpng leaves the disk
 * untouched.
 */
#include "platform/snapshot/png_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <png.h>

#include "platform/output_path.h"

namespace textdemo {

namespace {

// Frees what libpng attached to the image, on the error return as well. The png_image itself lives
// on the stack and must not be deleted.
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
        // The top byte is dropped, so words that differ only there share an index.
        uint32_t colour = pixels[i] & 0xFFFFFF;
        // A pixel equal to the one before it skips the hash lookup.
        if (!have_last || colour != last) {
            auto found = index_of.find(colour);
            if (found == index_of.end()) {
                // The map's size is the next free index, so the 257th colour finds 256 entries and
                // stops here, and indices 0 to 255 fit a byte.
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
        // Palettise gave up with 256 colours already stored; an empty palette is what makes the
        // colormap pointer null below.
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

    // Made in memory and written by us, not through libpng's own stdio
    // writes, so that a failed write says the system's reason.
    std::vector<uint8_t> png;
    {
        std::unique_ptr<png_image, ImageFreer> owner(&image);
        const void* colormap = palette.empty() ? nullptr : palette.data();
        // Room for the largest file the picture can make, so that it is
        // compressed once.
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, bytes.data(), stride,
                                      colormap) == 0) {
            error = image.message;
            return false;
        }
        // The call took size as the room available and set it to the bytes used, so the unused
        // tail is cut off before writing.
        png.resize(size);
    }
    std::optional<OutputPath> output = CheckOutputPath(path, OutputWrite::Whole, error);
    if (!output) {
        return false;
    }
    OutputFile file;
    if (!file.Open(*output) ||
        !file.Commit({reinterpret_cast<const char*>(png.data()), png.size()})) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace textdemo
