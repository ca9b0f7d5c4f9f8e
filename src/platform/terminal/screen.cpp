#include "platform/terminal/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/line_editor.h"
#include "platform/machine.h"
#include "platform/signals.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/encoder.h"
#include "platform/terminal/held_stderr.h"
#include "platform/terminal/layout.h"
#include "platform/terminal/notices.h"
#include "platform/terminal/tty_input.h"
#include "platform/wait.h"

namespace textdemo {

namespace {

// The alternate screen, and autowrap off so that writing the bottom-right
// cell never scrolls.
inline constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
inline constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr uint8_t kNoticeAttribute = 0x70;

TerminalSize QuerySize(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return {};
    }
    return {static_cast<int16_t>(std::min<int>(size.ws_col, 999)),
            static_cast<int16_t>(std::min<int>(size.ws_row, 999))};
}

bool SameDevice(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Takes what has been typed; a terminal that went away ends the run.
void TakeTyped(TtyKeyboard& keyboard)
{
    if (keyboard.Fill(0) == InputStatus::Gone) {
        RequestEnd(EndReason::TerminalGone);
    }
}

// The key poll's answer from what has been typed (Ctrl-C, Ctrl-\ and Ctrl-Z
// send their signals instead: they never get here).
bool KeyTyped(TtyKeyboard& keyboard)
{
    TakeTyped(keyboard);
    return !keyboard.Typed().empty();
}

struct Readiness {
    bool input = false;
    bool output = false;
};

// Waits up to timeout_us (negative: no limit) for a key on `in`, room on
// `out` (when `out` >= 0) or a signal, which is seen to at once.
Readiness PollTerminal(int in, int out, int64_t timeout_us)
{
    pollfd fds[2] = {
        { in,  POLLIN, 0},
        {out, POLLOUT, 0},
    };
    Readiness readiness;
    if (PollWithSignals(fds, timeout_us) <= 0) {
        return readiness;
    }
    // A hang-up counts as input: the read that follows finds the terminal gone.
    readiness.input = in >= 0 && fds[0].revents != 0;
    readiness.output = out >= 0 && fds[1].revents != 0;
    return readiness;
}

// A key cuts the wait short; the key stays typed for the next poll.
void WaitForKeyOrDeadline(TtyKeyboard& keyboard, Clock& clock, uint64_t deadline_us)
{
    WaitUntil(
        clock, deadline_us, [&keyboard] { return !keyboard.Typed().empty(); },
        [&keyboard](int64_t timeout_us) {
            if (PollTerminal(keyboard.Fd(), -1, timeout_us).input) {
                TakeTyped(keyboard);
            }
        });
}

// The terminal that standard output is, opened again for writing without
// blocking; the new open file leaves the shell's own modes alone. Not open if
// it cannot be opened.
UniqueFd OpenNonBlockingOutput()
{
    const char* name = ttyname(STDOUT_FILENO);
    if (name == nullptr) {
        return UniqueFd();
    }
    UniqueFd fd(open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.IsOpen() && !SameDevice(fd.Get(), STDOUT_FILENO)) {
        return UniqueFd();
    }
    return fd;
}

// How long the end waits for a terminal that takes nothing more before it
// gives up on it.
inline constexpr int kStalledMs = 1000;

// The show on the user's terminal. Output never blocks: while the terminal
// has not taken all of a frame, newer frames are not queued behind it; once
// it has, it gets what turns the last frame it was sent into the newest one.
// Every state it shows is thus a frame of the show, and a slow link only
// skips frames, never slows the show.
class TerminalScreen final : public Screen {
  public:
    explicit TerminalScreen(const PlatformOptions& options)
    {
        settings_.depth = DetectColourDepth(options.terminal.colours);
        settings_.ice = options.picture.ice;
        locale_notice_ =
            !LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    }
    ~TerminalScreen() override { Shut(nullptr); }

    void Open(const TextScreen& screen) override
    {
        if (open_ || closed_) {
            return;
        }
        screen_ = &screen;
        bool raw = keyboard_.Open() && keyboard_.EnterRaw();
        // Without output processing a line feed only moves down; that holds
        // only if the modes changed are standard output's own.
        settings_.line_feed_moves = raw && SameDevice(keyboard_.Fd(), kOut);
        own_out_ = OpenNonBlockingOutput();
        out_ = own_out_.IsOpen() ? own_out_.Get() : kOut;
        size_ = QuerySize(kOut);
        encoder_.emplace(settings_);
        open_ = true;
        stderr_.Hold(kOut);
        TerminalRestore restore;
        restore.fd = kOut;
        restore.modes_fd = keyboard_.Fd();
        restore.saved = keyboard_.SavedModes();
        restore.raw = keyboard_.RawModes();
        restore.leave = kLeave;
        restore.enter = kEnter;
        restore.held_stderr = stderr_.HeldFd();
        restore.real_stderr = stderr_.RealFd();
        ArmTerminalRestore(restore);
        SetResizeHandler([this] { OnResize(); });
        pending_ = kEnter;
        Encode(screen, pending_);
        Flush();
    }

    void Show(const TextScreen& screen, uint64_t) override
    {
        if (!open_ || closed_) {
            return;
        }
        screen_ = &screen;
        SendNewest();
    }

    bool KeyWaiting(uint32_t) override
    {
        // The show has begun: the locale notice gives the picture its row
        // back.
        locale_notice_ = false;
        return KeyTyped(keyboard_);
    }

    void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen) override
    {
        if (!open_ || closed_) {
            WaitForKeyOrDeadline(keyboard_, clock, deadline_us);
            return;
        }
        screen_ = &screen;
        SendNewest();
        WaitUntil(
            clock, deadline_us, [this] { return !keyboard_.Typed().empty(); },
            [this](int64_t timeout_us) { Pump(timeout_us); });
    }

    std::optional<std::string> ReadLine(Clock&, TextScreen& console) override
    {
        if (!isatty(STDIN_FILENO) || !keyboard_.IsOpen()) {
            return ReadEchoedLine(std::cin, console);
        }
        screen_ = &console;
        LineEditor editor(console);
        for (;;) {
            if (EndRequested()) {
                return std::nullopt;
            }
            switch (editor.Feed(keyboard_.Typed())) {
            case LineEditor::Result::Done:
                SendNewest();
                return editor.Line();
            case LineEditor::Result::Interrupt:
                RequestEnd(EndReason::Interrupted);
                return std::nullopt;
            case LineEditor::Result::EndOfInput:
            case LineEditor::Result::TooLong:
                return std::nullopt;
            case LineEditor::Result::More:
                break;
            }
            SendNewest();
            while (keyboard_.Typed().empty() && !EndRequested()) {
                Pump(-1);
            }
        }
    }

    bool Close(const TextScreen& last) override
    {
        Shut(&last);
        return true;
    }

  private:
    static constexpr int kOut = STDOUT_FILENO;

    // The terminal as it was, showing `last` (when given) until then.
    void Shut(const TextScreen* last)
    {
        if (closed_) {
            return;
        }
        closed_ = true;
        if (!open_) {
            return;
        }
        SetResizeHandler({});
        if (!gone_) {
            Finish(last);
        }
        DisarmTerminalRestore();
        keyboard_.Close();
        out_ = kOut;
        own_out_.Reset();
        stderr_.Release();
    }

    void OnResize()
    {
        // What was left of a frame for the old size is worth nothing now; the
        // repaint starts with an escape, which ends any sequence cut short.
        pending_.clear();
        size_ = QuerySize(kOut);
        // The terminal may have moved or dropped what it showed, whatever
        // the new size is.
        encoder_->Forget();
        SendNewest();
    }

    // Sends what the terminal can take without waiting; once it has taken
    // all it was sent, the newest frame follows.
    void SendNewest()
    {
        if (gone_ || screen_ == nullptr) {
            return;
        }
        if (pending_.empty()) {
            Encode(*screen_, pending_);
        }
        Flush();
    }

    void Encode(const TextScreen& screen, std::string& out)
    {
        const CursorState cursor = screen.Cursor();
        const TerminalLayout layout = PlaceScreen(size_, cursor);
        if (locale_notice_) {
            VideoMemory video = screen.video;
            AddLocaleNotice(layout, cursor, video);
            encoder_->Encode(video, cursor, layout, out);
        } else {
            encoder_->Encode(screen.video, cursor, layout, out);
        }
    }

    // Waits up to timeout_us (negative: no limit) for a key, a signal or
    // room for more output, and takes what came.
    void Pump(int64_t timeout_us)
    {
        Readiness ready = PollTerminal(keyboard_.Fd(), pending_.empty() ? -1 : out_, timeout_us);
        if (ready.input) {
            TakeTyped(keyboard_);
        }
        if (ready.output) {
            SendNewest();
        }
    }

    // Writes what the terminal takes now. A terminal that went away (EIO,
    // EPIPE, a closed pseudo-terminal) ends the run quietly.
    void Flush()
    {
        while (!pending_.empty()) {
            ssize_t written = write(out_, pending_.data(), pending_.size());
            if (written > 0) {
                pending_.erase(0, static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN) {
                return;
            } else {
                gone_ = true;
                pending_.clear();
                RequestEnd(EndReason::TerminalGone);
                return;
            }
        }
    }

    // The end: the last frame, then the terminal as it was. Behind a slow
    // link, what it has not taken yet is dropped rather than waited for, and
    // the last frame is painted whole; after a signal only the leave goes.
    void Finish(const TextScreen* last_screen)
    {
        std::string last;
        if (!pending_.empty()) {
            pending_.clear();
            tcflush(kOut, TCOFLUSH);
            encoder_->Forget();
        }
        if (last_screen != nullptr && PendingSignal() == 0) {
            Encode(*last_screen, last);
        }
        last += kLeave;
        WriteWaiting(last);
    }

    // Writes all of `bytes`, waiting for room, unless the terminal takes
    // nothing for kStalledMs.
    void WriteWaiting(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = write(out_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN) {
                pollfd out{out_, POLLOUT, 0};
                int ready = poll(&out, 1, kStalledMs);
                if (ready == 0 || (ready < 0 && errno != EINTR)) {
                    return;
                }
            } else {
                return;
            }
        }
    }

    // Until the show begins, the last row of the screen that shows says that
    // some characters may show wrong. (A terminal too small for the screen
    // says so below it, in the layout's note, all the time.)
    static void AddLocaleNotice(const TerminalLayout& layout, CursorState cursor,
                                VideoMemory& video)
    {
        const int16_t row = static_cast<int16_t>(layout.first_row + layout.rows - 1);
        // Never over the prompt, nor over what is being typed.
        if (layout.rows == 0 || row == 1 || (cursor.visible && row <= cursor.row)) {
            return;
        }
        const std::string line = LocaleNotice(layout.columns);
        std::size_t at = (static_cast<std::size_t>(row - 1) * kColumns +
                          static_cast<std::size_t>(layout.first_column - 1)) *
                         2;
        for (std::size_t c = 0; c < static_cast<std::size_t>(layout.columns); ++c) {
            video[at + c * 2] = c < line.size() ? static_cast<uint8_t>(line[c]) : ' ';
            video[at + c * 2 + 1] = kNoticeAttribute;
        }
    }

    EncoderSettings settings_;
    TtyKeyboard keyboard_;
    HeldStderr stderr_;
    std::optional<TerminalEncoder> encoder_;
    TerminalSize size_;
    // Bytes sent to the terminal that it has not taken yet.
    std::string pending_;
    // What the screen shows: the text screen of the last call that handed
    // one over (a resize repaints it).
    const TextScreen* screen_ = nullptr;
    UniqueFd own_out_;
    int out_ = kOut;
    bool open_ = false;
    bool closed_ = false;
    bool gone_ = false;
    // Until the show begins, when the locale is not UTF-8.
    bool locale_notice_ = false;
};

// Shows nothing: for a recording made with standard output redirected.
class UnseenScreen final : public Screen {
  public:
    ~UnseenScreen() override { Shut(); }

    bool KeyWaiting(uint32_t) override
    {
        // Raw mode only from the first key poll on, so the delay is typed at
        // the terminal as on any line-reading program.
        if (!tried_ && !closed_) {
            tried_ = true;
            if (keyboard_.Open() && keyboard_.EnterRaw()) {
                TerminalRestore restore;
                restore.fd = -1;
                restore.modes_fd = keyboard_.Fd();
                restore.saved = keyboard_.SavedModes();
                restore.raw = keyboard_.RawModes();
                ArmTerminalRestore(restore);
            }
        }
        return KeyTyped(keyboard_);
    }

    void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen) override
    {
        if (!keyboard_.IsOpen()) {
            Screen::Wait(clock, deadline_us, screen);
            return;
        }
        WaitForKeyOrDeadline(keyboard_, clock, deadline_us);
    }

    std::optional<std::string> ReadLine(Clock&, TextScreen& console) override
    {
        if (isatty(STDIN_FILENO)) {
            ShowPromptOnTerminal(console);
        }
        return ReadEchoedLine(std::cin, console);
    }

    bool Close(const TextScreen&) override
    {
        Shut();
        return true;
    }

  private:
    void Shut()
    {
        if (!closed_) {
            closed_ = true;
            DisarmTerminalRestore();
            keyboard_.Close();
        }
    }

    // The entry is typed at a terminal that shows nothing of the show: it
    // gets the console's prompt line, and echoes the entry itself.
    static void ShowPromptOnTerminal(const TextScreen& console)
    {
        std::string text = "textdemo: standard output is not a terminal: the show is "
                           "recorded, not shown here; after the entry, any key ends it.\n";
        for (int16_t column = 1; column < console.cursor_column; ++column) {
            uint8_t code = VideoChar(console, column, console.cursor_row);
            text.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
        }
        UniqueFd fd(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!fd.IsOpen()) {
            fd.Reset(dup(STDIN_FILENO));
        }
        if (fd.IsOpen()) {
            WriteAll(fd.Get(), text.data(), text.size());
        }
    }

    TtyKeyboard keyboard_;
    bool tried_ = false;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<Screen> MakeTerminalScreen(const PlatformOptions& options)
{
    if (isatty(STDOUT_FILENO)) {
        return std::make_unique<TerminalScreen>(options);
    }
    if (!options.terminal.record_path.empty()) {
        return std::make_unique<UnseenScreen>();
    }
    std::fprintf(stderr, "textdemo: standard output is not a terminal (to run without one, use "
                         "--headless or --record FILE.cast)\n");
    return nullptr;
}

} // namespace textdemo
