/*
 * Builds self-contained pages by filling markers in an HTML template with metadata, a payload and
 * the player's style and script. There are two kinds: a recording's page carries its compressed
 * frame stream, an engine page carries the WebAssembly engine and the seed, delay and frame range
 * to compute again. Both begin their metadata with ScreenMeta and end in Page, each leaving the
 * other's payload empty. During a run the sink only counts frames; closing it builds the engine
 * page and commits it to the output file that was opened at the start.
 */
#include "platform/web/html_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/backend.h"
#include "platform/output_path.h"
#include "platform/signals.h"
#include "platform/vga.h"
#include "platform/web/player_assets.h"

namespace textdemo {

namespace {

using namespace std::string_view_literals;

// A plain loop: the library's search is not a constant expression in every
// build (the sanitisers' instrumentation of it is not).
constexpr bool Contains(std::string_view text, std::string_view part)
{
    // Adding to `at` rather than subtracting the sizes keeps the unsigned bound from wrapping when
    // the part is longer than the text.
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (text.substr(at, part.size()) == part) {
            return true;
        }
    }
    return false;
}

// The player's files are pasted into the page inside <style> and <script>;
// a closing tag in them would end the element early.
static_assert(!Contains(web_assets::kPlayerJs, "</script"sv));
static_assert(!Contains(web_assets::kPlayerCss, "</style"sv));
static_assert(!Contains(web_assets::kEngineJs, "</script"sv));

// A JSON string of the page's own texts, in the script element that holds
// the metadata: "</" is written so that it cannot close it.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would be negative
        // and count as a control character, while here it passes through unchanged. A '<' comes
        // out as a six-character escape, which a JSON parser turns back.
        if (c == '"' || c == '\\' || c == '<' || static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// What every page's player needs to draw: the font, the palette, the blink.
std::string ScreenMeta(const Font& font, bool ice)
{
    // The object is left open: each caller appends its own fields and the closing brace.
    std::string json = "{\"ice\":";
    json += ice ? "true" : "false";
    json += ",\"fontHeight\":" + std::to_string(font.height);
    std::vector<uint8_t> glyphs;
    glyphs.reserve(static_cast<std::size_t>(kFontGlyphs * font.height));
    for (const auto& glyph : font.glyphs) {
        // Only the rows in use are packed, so glyph n starts at byte n * height: with 16 rows,
        // glyph 65 starts at 1040.
        glyphs.insert(glyphs.end(), glyph.begin(), glyph.begin() + font.height);
    }
    json += ",\"glyphs\":\"" + Base64(glyphs) + "\"";
    json += ",\"palette\":[";
    for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
        char colour[16];
        // At most ten characters and the terminator: a comma, two quotes, the # and six hex
        // digits.
        std::snprintf(colour, sizeof colour, "%s\"#%02x%02x%02x\"", i == 0 ? "" : ",",
                      kVgaPalette[i].r, kVgaPalette[i].g, kVgaPalette[i].b);
        json += colour;
    }
    return json + "]";
}

std::string Meta(const PageRecording& recording, const Font& font, bool ice,
                 std::span<const std::string> scene_names)
{
    std::string json = ScreenMeta(font, ice) + ",\"scenes\":[";
    bool first = true;
    for (const SceneStart& scene : recording.Scenes()) {
        json += first ? "" : ",";
        json += "{\"scene\":" + std::to_string(scene.scene);
        // Scenes count from 1 and names from 0, so scene 3 takes scene_names[2]. The lower bound
        // keeps scene 0 from wrapping the index; a scene without a name gets no name field.
        if (scene.scene >= 1 && scene.scene <= scene_names.size()) {
            json += ",\"name\":" + JsonString(scene_names[scene.scene - 1]);
        }
        json += ",\"frame\":" + std::to_string(scene.frame) +
                ",\"us\":" + std::to_string(scene.show_us) + "}";
        first = false;
    }
    json += "]}";
    return json;
}

std::string EngineMeta(const PageRun& run, const Font& font, bool ice,
                       std::span<const std::string> scene_names)
{
    std::string json = ScreenMeta(font, ice) + ",\"sceneNames\":[";
    for (std::size_t i = 0; i < scene_names.size(); ++i) {
        json += i == 0 ? "" : ",";
        json += JsonString(scene_names[i]);
    }
    json += "],\"run\":{\"seed\":" + std::to_string(run.seed) +
            ",\"delay\":" + std::to_string(run.delay) +
            ",\"firstFrame\":" + std::to_string(run.first_frame) +
            ",\"frames\":" + std::to_string(run.frames) +
            ",\"clip\":" + (run.clip ? "true" : "false") + "}}";
    return json;
}

// Replaces the one marker in the template.
void Fill(std::string& page, std::string_view marker, std::string_view text)
{
    const std::size_t at = page.find(marker);
    if (at != std::string::npos) {
        page.replace(at, marker.size(), text);
    }
}

// The page, with the player's style and script filled in last, so that
// nothing in them is taken for a marker.
std::string Page(std::string_view meta, std::string_view data, std::string_view engine)
{
    std::string page(web_assets::kPlayerHtml);
    Fill(page, "@META@", meta);
    Fill(page, "@DATA@", data);
    Fill(page, "@ENGINE@", engine);
    Fill(page, "/*@STYLE@*/", web_assets::kPlayerCss);
    // The engine's script comes first; the newline keeps a line comment at its end from swallowing
    // the player's first line.
    Fill(page, "//@SCRIPT@",
         std::string(web_assets::kEngineJs) + "\n" + std::string(web_assets::kPlayerJs));
    return page;
}

class HtmlSink final : public CaptureSink {
  public:
    HtmlSink(std::string path, const Font& font, bool ice, std::optional<FrameClip> clip,
             std::vector<std::string> scene_names)
        : path_(std::move(path)), font_(font), ice_(ice), clip_(clip),
          scene_names_(std::move(scene_names))
    {
    }

    bool Open()
    {
        std::string problem;
        std::optional<OutputPath> output = CheckOutputPath(path_, OutputWrite::Whole, problem);
        if (!output) {
            std::fprintf(stderr, "textdemo: cannot create %s: %s\n", path_.c_str(),
                         problem.c_str());
            return false;
        }
        if (!file_.Open(*output)) {
            // An interrupt while a FIFO waits for its reader ends the run as
            // an interrupt.
            if (errno != EINTR || PendingSignal() == 0) {
                Report("create");
            }
            return false;
        }
        return true;
    }

    // The page computes the frames again; it needs only how many there were.
    bool FrameDrawn(const uint8_t*, uint64_t) override
    {
        ++frames_;
        return true;
    }

    bool Close(uint64_t show_us) override
    {
        // A second call returns the first one's result and writes nothing, so its show_us is
        // ignored.
        if (!closed_) {
            closed_ = true;
            written_ = Finish(show_us);
        }
        return written_;
    }

  private:
    bool Finish(uint64_t show_us)
    {
        // Without a frame there is nothing to play: the output is given up before a page is built,
        // and Close returns false.
        if (frames_ == 0) {
            file_.Abandon();
            ReportNoFrame(path_, false, clip_.has_value());
            return false;
        }
        PageRun run;
        run.seed = RunSeed();
        run.delay = EnteredDelay().value_or(0);
        // The count is of frames drawn, not the clip's length: a clip from frame 200 stopped after
        // 50 frames replays 200 to 249.
        run.first_frame = clip_ ? clip_->first : 1;
        run.frames = frames_;
        run.clip = clip_.has_value();
        if (!file_.Commit(BuildEnginePage(run, font_, ice_, scene_names_))) {
            // Written whole or not at all: what was there is still there.
            std::fprintf(stderr, "textdemo: cannot write %s: %s (kept the file as it was)\n",
                         path_.c_str(), std::strerror(errno));
            return false;
        }
        if (SayingWhatCapturesHold()) {
            // Whole seconds, rounded down: 125,400,000 us gives 125 and prints as 2:05.
            const uint64_t seconds = show_us / 1'000'000;
            std::fprintf(stderr, "textdemo: %s holds the show up to %llu:%02llu\n", path_.c_str(),
                         static_cast<unsigned long long>(seconds / 60),
                         static_cast<unsigned long long>(seconds % 60));
        }
        return true;
    }

    // Reads errno, so it must be called before anything else can change it.
    void Report(const char* what) const
    {
        std::fprintf(stderr, "textdemo: cannot %s %s: %s\n", what, path_.c_str(),
                     std::strerror(errno));
    }

    std::string path_;
    Font font_;
    bool ice_;
    std::optional<FrameClip> clip_;
    std::vector<std::string> scene_names_;
    OutputFile file_;
    uint32_t frames_ = 0;
    bool closed_ = false;
    bool written_ = false;
};

} // namespace

std::optional<std::string> BuildPage(const PageRecording& recording, uint64_t end_us,
                                     const Font& font, bool ice,
                                     std::span<const std::string> scene_names)
{
    // Compressed first, then put in Base64, since the stream is binary and the page is text; a
    // failed compression yields no page at all.
    std::optional<std::vector<uint8_t>> data = Deflate(recording.Stream(end_us));
    if (!data) {
        return std::nullopt;
    }
    return Page(Meta(recording, font, ice, scene_names), Base64(*data), "");
}

std::string BuildEnginePage(const PageRun& run, const Font& font, bool ice,
                            std::span<const std::string> scene_names)
{
    const std::string_view wasm = web_assets::kEngineWasm;
    // The engine's bytes are kept as characters; the length is passed along because a binary may
    // hold zero bytes, which would end a C string.
    return Page(EngineMeta(run, font, ice, scene_names), "",
                Base64({reinterpret_cast<const uint8_t*>(wasm.data()), wasm.size()}));
}

std::unique_ptr<CaptureSink> MakeHtmlSink(const std::string& path, const Font& font, bool ice,
                                          std::optional<FrameClip> clip,
                                          std::vector<std::string> scene_names)
{
    auto sink = std::make_unique<HtmlSink>(path, font, ice, clip, std::move(scene_names));
    // Opened before any frame is counted, so an unusable path is known at the start and not when
    // the page is due.
    if (!sink->Open()) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
