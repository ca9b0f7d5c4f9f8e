#include "platform/terminal/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/signals.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/encoder.h"
#include "platform/terminal/held_stderr.h"
#include "platform/terminal/notices.h"
#include "platform/terminal/tty_input.h"

namespace textdemo {

namespace {

// The alternate screen, and autowrap off so that writing the bottom-right
// cell never scrolls.
inline constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
inline constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr uint8_t kNoticeAttribute = 0x70;
inline constexpr int kInterruptStatus = 128 + SIGINT;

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

// The key poll's answer from what has been typed (Ctrl-C, Ctrl-\ and Ctrl-Z
// send their signals instead: they never get here).
bool KeyTyped(TtyKeyboard& keyboard)
{
    if (keyboard.Fill(0) == InputStatus::Gone) {
        ExitProgram(kTerminalGoneStatus);
    }
    return !keyboard.Typed().empty();
}

struct Readiness {
    bool input = false;
    bool output = false;
};

// Waits up to timeout_ms (-1: no limit) for a key on `in`, room on `out`
// (when `out` >= 0) or a signal, which is seen to at once: a terminating one
// ends the program from inside the wait.
Readiness PollTerminal(int in, int out, int timeout_ms)
{
    pollfd fds[3] = {
        {            in,  POLLIN, 0},
        {SignalWakeFd(),  POLLIN, 0},
        {           out, POLLOUT, 0},
    };
    int ready = poll(fds, 3, timeout_ms);
    Readiness readiness;
    if (ready < 0) {
        if (errno == EINTR) {
            ServiceSignals();
        }
        return readiness;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        DrainSignalWake();
        ServiceSignals();
    }
    // A hang-up counts as input: the read that follows finds the terminal gone.
    readiness.input = in >= 0 && fds[0].revents != 0;
    readiness.output = out >= 0 && fds[2].revents != 0;
    return readiness;
}

// Milliseconds from now until the deadline on the clock, rounded up so that a
// wait never ends early.
int MsUntil(Clock& clock, uint64_t deadline_us)
{
    uint64_t now_us = clock.ElapsedUs();
    if (now_us >= deadline_us) {
        return 0;
    }
    return static_cast<int>((deadline_us - now_us + 999) / 1000);
}

// A key cuts the wait short; the key stays typed for the next poll.
void WaitForKeyOrDeadline(TtyKeyboard& keyboard, Clock& clock, uint16_t ms)
{
    const uint64_t deadline_us = clock.ElapsedUs() + uint64_t{ms} * 1000;
    for (;;) {
        if (!keyboard.Typed().empty()) {
            return;
        }
        int timeout_ms = MsUntil(clock, deadline_us);
        if (timeout_ms == 0) {
            return;
        }
        if (PollTerminal(keyboard.Fd(), -1, timeout_ms).input &&
            keyboard.Fill(0) == InputStatus::Gone) {
            ExitProgram(kTerminalGoneStatus);
        }
    }
}

// The terminal that standard output is, opened again for writing without
// blocking; the new open file leaves the shell's own modes alone. -1 if it
// cannot be opened.
int OpenNonBlockingOutput()
{
    const char* name = ttyname(STDOUT_FILENO);
    if (name == nullptr) {
        return -1;
    }
    int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !SameDevice(fd, STDOUT_FILENO)) {
        close(fd);
        return -1;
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
        settings_.depth = DetectColourDepth(options.colours);
        settings_.ice = options.ice;
        locale_notice_ =
            !LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    }
    ~TerminalScreen() override { Close(); }

    void Open() override
    {
        if (open_ || closed_) {
            return;
        }
        bool raw = keyboard_.Open() && keyboard_.EnterRaw();
        // Without output processing a line feed only moves down; that holds
        // only if the modes changed are standard output's own.
        settings_.line_feed_moves = raw && SameDevice(keyboard_.Fd(), kOut);
        out_ = OpenNonBlockingOutput();
        if (out_ < 0) {
            out_ = kOut;
        }
        TerminalSize size = QuerySize(kOut);
        encoder_.emplace(settings_, size);
        notices_ = true;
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
        Encode(pending_);
        Flush();
    }

    void Show() override
    {
        if (!open_ || closed_) {
            return;
        }
        SendNewest();
    }

    bool KeyWaiting() override
    {
        // The show has begun: the notices give the picture its rows back.
        notices_ = false;
        return KeyTyped(keyboard_);
    }

    void Wait(Clock& clock, uint16_t ms) override
    {
        if (!open_ || closed_) {
            WaitForKeyOrDeadline(keyboard_, clock, ms);
            return;
        }
        const uint64_t deadline_us = clock.ElapsedUs() + uint64_t{ms} * 1000;
        for (;;) {
            if (!keyboard_.Typed().empty()) {
                return;
            }
            int timeout_ms = MsUntil(clock, deadline_us);
            if (timeout_ms == 0) {
                return;
            }
            Pump(timeout_ms);
        }
    }

    std::optional<std::string> ReadLine() override
    {
        if (!isatty(STDIN_FILENO) || !keyboard_.IsOpen()) {
            return ReadEchoedLine(std::cin);
        }
        LineEditor editor;
        for (;;) {
            ServiceSignals();
            switch (editor.Feed(keyboard_.Typed())) {
            case LineEditor::Result::Done:
                Show();
                return editor.Line();
            case LineEditor::Result::Interrupt:
                ExitProgram(kInterruptStatus);
            case LineEditor::Result::EndOfInput:
            case LineEditor::Result::TooLong:
                return std::nullopt;
            case LineEditor::Result::More:
                break;
            }
            Show();
            while (keyboard_.Typed().empty()) {
                Pump(-1);
            }
        }
    }

    bool Close() override
    {
        if (closed_) {
            return true;
        }
        closed_ = true;
        if (!open_) {
            return true;
        }
        SetResizeHandler({});
        if (!gone_) {
            Finish();
        }
        DisarmTerminalRestore();
        keyboard_.Close();
        if (out_ != kOut) {
            close(out_);
        }
        stderr_.Release();
        return true;
    }

  private:
    static constexpr int kOut = STDOUT_FILENO;

    void OnResize()
    {
        // What was left of a frame for the old size is worth nothing now; the
        // repaint starts with an escape, which ends any sequence cut short.
        pending_.clear();
        encoder_->Resize(QuerySize(kOut));
        Show();
    }

    // Sends what the terminal can take without waiting; once it has taken
    // all it was sent, the newest frame follows.
    void SendNewest()
    {
        if (gone_) {
            return;
        }
        if (pending_.empty()) {
            Encode(pending_);
        }
        Flush();
    }

    void Encode(std::string& out)
    {
        CursorState cursor{Machine.cursor_visible, Machine.cursor_column, Machine.cursor_row};
        if (notices_) {
            VideoMemory video = Machine.video;
            AddNotices(video);
            encoder_->Encode(video, cursor, out);
        } else {
            encoder_->Encode(Machine.video, cursor, out);
        }
    }

    // Waits up to timeout_ms (-1: no limit) for a key, a signal or room for
    // more output, and takes what came.
    void Pump(int timeout_ms)
    {
        Readiness ready = PollTerminal(keyboard_.Fd(), pending_.empty() ? -1 : out_, timeout_ms);
        if (ready.input && keyboard_.Fill(0) == InputStatus::Gone) {
            ExitProgram(kTerminalGoneStatus);
        }
        if (ready.output) {
            SendNewest();
        }
    }

    // Writes what the terminal takes now. A terminal that went away (EIO,
    // EPIPE, a closed pseudo-terminal) ends the program quietly.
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
                ExitProgram(kTerminalGoneStatus);
            }
        }
    }

    // The end: the last frame, then the terminal as it was. Behind a slow
    // link, what it has not taken yet is dropped rather than waited for, and
    // the last frame is painted whole; after a signal only the leave goes.
    void Finish()
    {
        std::string last;
        if (!pending_.empty()) {
            pending_.clear();
            tcflush(kOut, TCOFLUSH);
            encoder_->Forget();
        }
        if (PendingSignal() == 0) {
            Encode(last);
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

    // Until the show begins, the last rows that show say what may spoil it:
    // a terminal too small for the screen, a locale that is not UTF-8.
    void AddNotices(VideoMemory& video) const
    {
        TerminalSize size = encoder_->Size();
        const int16_t width = encoder_->VisibleColumns();
        std::vector<std::string> lines;
        if (size.columns < kColumns || size.rows < kRows) {
            lines.push_back(SmallTerminalNotice(size.columns, size.rows, width));
        }
        if (locale_notice_) {
            lines.push_back(LocaleNotice(width));
        }
        int16_t row = encoder_->VisibleRows();
        for (const std::string& line : lines) {
            // Row 1 is the prompt's.
            if (row < 2) {
                return;
            }
            std::size_t at = static_cast<std::size_t>(row - 1) * kColumns * 2;
            for (std::size_t c = 0; c < static_cast<std::size_t>(width); ++c) {
                video[at + c * 2] = c < line.size() ? static_cast<uint8_t>(line[c]) : ' ';
                video[at + c * 2 + 1] = kNoticeAttribute;
            }
            --row;
        }
    }

    EncoderSettings settings_;
    TtyKeyboard keyboard_;
    HeldStderr stderr_;
    std::optional<TerminalEncoder> encoder_;
    // Bytes sent to the terminal that it has not taken yet.
    std::string pending_;
    int out_ = kOut;
    bool open_ = false;
    bool closed_ = false;
    bool gone_ = false;
    bool notices_ = false;
    bool locale_notice_ = false;
};

// Shows nothing: for a recording made with standard output redirected.
class UnseenScreen final : public Screen {
  public:
    ~UnseenScreen() override { Close(); }

    bool KeyWaiting() override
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

    void Wait(Clock& clock, uint16_t ms) override
    {
        if (!keyboard_.IsOpen()) {
            Screen::Wait(clock, ms);
            return;
        }
        WaitForKeyOrDeadline(keyboard_, clock, ms);
    }

    std::optional<std::string> ReadLine() override
    {
        if (isatty(STDIN_FILENO)) {
            ShowPromptOnTerminal();
        }
        return ReadEchoedLine(std::cin);
    }

    bool Close() override
    {
        if (!closed_) {
            closed_ = true;
            DisarmTerminalRestore();
            keyboard_.Close();
        }
        return true;
    }

  private:
    // The entry is typed at a terminal that shows nothing of the show: it
    // gets the console's prompt line, and echoes the entry itself.
    static void ShowPromptOnTerminal()
    {
        std::string text = "textdemo: standard output is not a terminal: the show is "
                           "recorded, not shown here; after the entry, any key ends it.\n";
        for (int16_t column = 1; column < Machine.cursor_column; ++column) {
            uint8_t code = VideoChar(Machine, column, Machine.cursor_row);
            text.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
        }
        int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            fd = dup(STDIN_FILENO);
        }
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = write(fd, text.data(), text.size());
            close(fd);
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
    if (!options.record_path.empty()) {
        return std::make_unique<UnseenScreen>();
    }
    std::fprintf(stderr, "textdemo: standard output is not a terminal (to run without one, use "
                         "--headless or --record FILE.cast)\n");
    return nullptr;
}

} // namespace textdemo
