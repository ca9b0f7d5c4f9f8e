#include "platform/terminal/asciicast.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "platform/clip.h"
#include "platform/machine.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/encoder.h"

namespace textdemo {

namespace {

void AppendHex(Rgb colour, std::string& out)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    out.append(hex);
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (not
// empty), 0 if there is none: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t Utf8Length(std::string_view bytes)
{
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(bytes[k]); };
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string JsonString(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4 + 2);
    out.push_back('"');
    while (!bytes.empty()) {
        const char c = bytes.front();
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out.append(escape);
        } else if (const std::size_t length = Utf8Length(bytes); length > 0) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        } else {
            // JSON is UTF-8: a byte that is not part of a character (a TERM
            // in another encoding, say) is written as U+FFFD, so the file
            // stays readable.
            out.append("\xEF\xBF\xBD");
        }
        bytes.remove_prefix(1);
    }
    out.push_back('"');
    return out;
}

bool AsciicastWriter::Open(const std::string& path, int64_t unix_seconds, std::string_view term)
{
    // The header is the first record: what is kept after it is events.
    const auto kept = [](uint64_t records) {
        if (records == 0) {
            return std::string("nothing");
        }
        const uint64_t events = records - 1;
        return std::to_string(events) + (events == 1 ? " whole event" : " whole events");
    };
    if (!file_.Open(path, kept)) {
        return false;
    }
    std::string header = "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": ";
    header += std::to_string(unix_seconds);
    header += ", \"title\": \"textdemo\", \"env\": {\"TERM\": ";
    header += JsonString(term);
    header += "}, \"theme\": {\"fg\": \"#aaaaaa\", \"bg\": \"#000000\", \"palette\": \"";
    for (std::size_t ansi = 0; ansi < 16; ++ansi) {
        if (ansi > 0) {
            header.push_back(':');
        }
        AppendHex(kVgaPalette[kVgaToAnsi[ansi]], header);
    }
    header += "\"}}\n";
    file_.Write(header.data(), header.size());
    return true;
}

void AsciicastWriter::Output(uint64_t elapsed_us, std::string_view bytes)
{
    if (!file_.Ok()) {
        return;
    }
    char time[32];
    std::snprintf(time, sizeof time, "[%llu.%06llu, \"o\", ",
                  static_cast<unsigned long long>(elapsed_us / 1'000'000),
                  static_cast<unsigned long long>(elapsed_us % 1'000'000));
    line_ = time;
    line_ += JsonString(bytes);
    line_ += "]\n";
    if (file_.Write(line_.data(), line_.size())) {
        file_.Flush();
    }
}

bool AsciicastWriter::Close()
{
    return file_.Close();
}

namespace {

// Autowrap off, as on the terminal: the bottom-right cell must not scroll.
inline constexpr char kStart[] = "\x1b[?7l";
// The player's terminal as it was, with the cursor on the line below the
// picture, where a program leaving a normal screen leaves it for the prompt.
inline constexpr char kEnd[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";

class RecordingScreen final : public Screen {
  public:
    RecordingScreen(std::unique_ptr<Screen> inner, ColourDepth depth, bool ice, Clock& clock,
                    std::shared_ptr<const ClipWindow> clip)
        : inner_(std::move(inner)), clock_(clock), clip_(std::move(clip)),
          encoder_({depth, ice, true})
    {
    }
    ~RecordingScreen() override { Shut(nullptr); }

    bool Open(const std::string& path)
    {
        path_ = path;
        const char* term = std::getenv("TERM");
        return writer_.Open(path, static_cast<int64_t>(std::time(nullptr)),
                            term != nullptr && *term != '\0' ? term : "xterm-256color");
    }

    void Open(const TextScreen& screen) override { inner_->Open(screen); }

    void Show(const TextScreen& screen, uint64_t show_us) override
    {
        inner_->Show(screen, show_us);
        // A clip is recorded a frame at a time, once the seam has counted
        // the frame: a frame is presented before it is counted.
        if (!clip_) {
            Record(screen, show_us);
        }
        CloseIfFailed();
    }

    bool KeyWaiting(uint32_t poll) override { return inner_->KeyWaiting(poll); }
    // The frame is recorded when the show's wait begins, as the screen
    // shows it then.
    void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen) override
    {
        // Only a frame's wait comes here, just after the frame is drawn. A
        // file that cannot take its name fails as a write does, in Show.
        if ((!clip_ || clip_->InClip()) && !writer_.Placed()) {
            writer_.Place();
        }
        Show(screen, clock.ElapsedUs());
        if (clip_ && clip_->InClip()) {
            Record(screen, clip_->ClipUs(clip_->FrameUs()));
            CloseIfFailed();
        }
        inner_->Wait(clock, deadline_us, screen);
    }
    std::optional<std::string> ReadLine(Clock& clock, TextScreen& console) override
    {
        return inner_->ReadLine(clock, console);
    }

    bool Close(const TextScreen& last) override { return Shut(&last); }

  private:
    // The screen as the show leaves it (cleared by its end; when known),
    // then the player's terminal as it was.
    bool Shut(const TextScreen* last)
    {
        if (closed_) {
            return writer_.Ok();
        }
        closed_ = true;
        if (!writer_.Placed()) {
            if (writer_.Close()) {
                ReportNoFrame(path_, writer_.IsStream(), clip_ != nullptr);
            }
            if (last != nullptr) {
                inner_->Close(*last);
            }
            return false;
        }
        const uint64_t now_us = clip_ ? clip_->ClipUs(clock_.ElapsedUs()) : clock_.ElapsedUs();
        if (last != nullptr && (!clip_ || clip_->InClip())) {
            Record(*last, now_us);
        }
        writer_.Output(now_us, kEnd);
        bool ok = writer_.Close();
        return (last == nullptr || inner_->Close(*last)) && ok;
    }

    // A recording that failed (its message said why) is closed as it
    // stands, what it kept a valid file; the show and the other captures go
    // on, and the run ends with status 1.
    void CloseIfFailed()
    {
        if (!writer_.Ok()) {
            writer_.Close();
        }
    }

    void Record(const TextScreen& screen, uint64_t show_us)
    {
        frame_.clear();
        if (!started_) {
            frame_ = kStart;
            started_ = true;
        }
        // The recording's terminal is 80x25: the whole screen, no note.
        encoder_.Encode(screen.video, screen.Cursor(), TerminalLayout{}, frame_);
        if (!frame_.empty()) {
            writer_.Output(show_us, frame_);
        }
    }

    std::unique_ptr<Screen> inner_;
    Clock& clock_;
    std::shared_ptr<const ClipWindow> clip_;
    TerminalEncoder encoder_;
    AsciicastWriter writer_;
    std::string path_;
    std::string frame_;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<Screen> MakeRecordingScreen(std::unique_ptr<Screen> inner,
                                            const PlatformOptions& options, Clock& clock,
                                            std::shared_ptr<const ClipWindow> clip)
{
    // With no terminal to match, record exact colours: any player shows them.
    ColourDepth depth = options.terminal.colours;
    if (depth == ColourDepth::Auto) {
        depth = !options.headless.on && isatty(STDOUT_FILENO) ? DetectColourDepth(depth)
                                                              : ColourDepth::TrueColour;
    }
    auto screen = std::make_unique<RecordingScreen>(std::move(inner), depth, options.picture.ice,
                                                    clock, std::move(clip));
    if (!screen->Open(options.terminal.record_path)) {
        return nullptr;
    }
    return screen;
}

} // namespace textdemo
