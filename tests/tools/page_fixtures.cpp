// A fixture for the browser tests of the web page: frames no show makes, with
// their pictures by the program's own raster (the reference the page must
// match pixel for pixel):
//   page_fixtures pattern OUT.html OUTDIR [ice|blink] [height]
//     a page of three frames that use every character and every attribute,
//     with OUTDIR/pattern-N.rgba (blink visible), pattern-2-hidden.rgba
//     (blink hidden) and pattern.json (the frames' times, and the blink's
//     phase at times of the show's clock). With a height, the font is the
//     tests' own font of that height instead of the system's.
// The pictures are 720 x (25 x height) pixels of R, G, B, 255, as a canvas
// reads them back.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/test_font.h"
#include "platform/setup/font_file.h"
#include "platform/web/html_page.h"

namespace {

using textdemo::Font;
using textdemo::Raster;

bool WriteFile(const std::string& path, const void* bytes, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "page_fixtures: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteRgba(const std::string& path, const Raster& raster)
{
    std::vector<uint8_t> rgba;
    const std::size_t pixels = static_cast<std::size_t>(raster.Width() * raster.Height());
    rgba.reserve(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint32_t word = raster.Pixels()[i];
        rgba.push_back(static_cast<uint8_t>(word >> 16));
        rgba.push_back(static_cast<uint8_t>(word >> 8));
        rgba.push_back(static_cast<uint8_t>(word));
        rgba.push_back(255);
    }
    return WriteFile(path, rgba.data(), rgba.size());
}

int Pattern(int argc, char** argv)
{
    if (argc < 4) {
        return 2;
    }
    const bool ice = argc > 4 && std::string(argv[4]) == "ice";
    std::optional<Font> font;
    if (argc > 5) {
        font = textdemo::testing::MakeTestFont(std::stoi(argv[5]));
    } else {
        font = textdemo::LoadPictureFont("");
    }
    if (!font) {
        return 1;
    }
    // Every character and every attribute, each in many pairings: cell i of
    // frame f holds character i mod 256 (shifted by one in the second half
    // of frame 3) and an attribute that steps by 7 from cell to cell.
    std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(4000));
    for (int f = 0; f < 3; ++f) {
        for (int cell = 0; cell < 2000; ++cell) {
            frames[f][2 * cell] = static_cast<uint8_t>(cell + (f == 2 && cell > 1000 ? 1 : 0));
            frames[f][2 * cell + 1] = static_cast<uint8_t>(cell * 7 + cell / 256 + f * 85);
        }
    }
    // On the show's clock, from 10 s on: frame 1 in a visible half of the
    // blink, frame 2 in a hidden half, frame 3 in a visible one again.
    uint64_t times[3];
    uint64_t us = 10'000'000;
    for (int f = 0; f < 3; ++f) {
        while (textdemo::BlinkVisible(us) != (f != 1)) {
            us += 10'000;
        }
        times[f] = us;
        us += 10'000;
    }
    textdemo::PageRecording recording;
    recording.SceneStarted();
    for (int f = 0; f < 3; ++f) {
        recording.Frame(frames[f].data(), times[f]);
        if (f == 1) {
            recording.SceneStarted();
        }
    }
    recording.Tone(878, times[0]);
    std::optional<std::string> page =
        textdemo::BuildPage(recording, times[2] + 500'000, *font, ice, {});
    if (!page || !WriteFile(argv[2], page->data(), page->size())) {
        return 1;
    }
    const std::string dir = argv[3];
    for (int f = 0; f < 3; ++f) {
        Raster raster(*font, ice);
        raster.Update(frames[f].data(), true);
        if (!WriteRgba(dir + "/pattern-" + std::to_string(f + 1) + ".rgba", raster)) {
            return 1;
        }
    }
    Raster hidden(*font, ice);
    hidden.Update(frames[1].data(), false);
    if (!WriteRgba(dir + "/pattern-2-hidden.rgba", hidden)) {
        return 1;
    }
    // The frames' times after the first, and the blink phase at times of the
    // show's clock for the page's own reckoning of it to match.
    std::string json = "{\"frameUs\":[";
    for (int f = 0; f < 3; ++f) {
        json += (f == 0 ? "" : ",") + std::to_string(times[f] - times[0]);
    }
    json += "],\"blink\":[";
    for (uint64_t t = 0; t < 20'000'000; t += 7'919) {
        json += (t == 0 ? "[" : ",[") + std::to_string(t) + "," +
                (textdemo::BlinkVisible(t) ? "true" : "false") + "]";
    }
    // Either side of the first few changes of phase, where rounding would show.
    for (uint64_t half = 1; half <= 40; ++half) {
        const uint64_t change = (half * 16 * 202'050'000 + 14'160) / 14'161;
        for (uint64_t t : {change - 1, change}) {
            json += ",[" + std::to_string(t) + "," +
                    (textdemo::BlinkVisible(t) ? "true" : "false") + "]";
        }
    }
    json += "]}";
    return WriteFile(dir + "/pattern.json", json.data(), json.size()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    int status = 2;
    if (mode == "pattern") {
        status = Pattern(argc, argv);
    }
    if (status == 2) {
        std::fprintf(stderr, "usage: page_fixtures pattern OUT.html OUTDIR [ice|blink] [height]\n");
    }
    return status;
}
