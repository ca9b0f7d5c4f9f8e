// The PSF font loader: any bytes, gzip-compressed or not, give a font within
// its limits or an error that says something.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/raster/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string error;
    const std::optional<textdemo::Font> font = textdemo::ParseFont({data, size}, error);
    if (font) {
        if (font->height < textdemo::kMinFontHeight || font->height > textdemo::kMaxFontHeight) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
