#include "platform/terminal/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/signals.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/encoder.h"
#include "platform/terminal/tty_input.h"

namespace textdemo {

namespace {

// The alternate screen, and autowrap off so that writing the bottom-right
// cell never scrolls.
inline constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
inline constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr uint8_t kNoticeAttribute = 0x70;
inline constexpr uint8_t kCtrlC = 0x03;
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

// The key poll's answer from what has been typed; Ctrl-C ends the program.
bool KeyTyped(TtyKeyboard& keyboard)
{
    if (keyboard.Fill(0) == InputStatus::Gone) {
        ExitProgram(kTerminalGoneStatus);
    }
    const std::string& typed = keyboard.Typed();
    if (typed.empty()) {
        return false;
    }
    if (static_cast<uint8_t>(typed.front()) == kCtrlC) {
        ExitProgram(kInterruptStatus);
    }
    return true;
}

class TerminalScreen final : public Screen {
  public:
    explicit TerminalScreen(const PlatformOptions& options)
    {
        settings_.depth = DetectColourDepth(options.colours);
        settings_.ice = options.ice;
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
        TerminalSize size = QuerySize(kOut);
        encoder_.emplace(settings_, size);
        notice_ = size.columns < kColumns || size.rows < kRows;
        open_ = true;
        TerminalRestore restore;
        restore.fd = kOut;
        restore.modes_fd = keyboard_.Fd();
        restore.saved = keyboard_.SavedModes();
        restore.raw = keyboard_.RawModes();
        restore.leave = kLeave;
        restore.enter = kEnter;
        ArmTerminalRestore(restore);
        SetResizeHandler([this] { OnResize(); });
        Send(kEnter);
        Show();
    }

    void Show() override
    {
        if (!open_ || closed_) {
            return;
        }
        frame_.clear();
        CursorState cursor{Machine.cursor_visible, Machine.cursor_column, Machine.cursor_row};
        if (notice_) {
            VideoMemory video = Machine.video;
            AddNotice(video);
            encoder_->Encode(video, cursor, frame_);
        } else {
            encoder_->Encode(Machine.video, cursor, frame_);
        }
        Send(frame_);
    }

    bool KeyWaiting() override
    {
        if (notice_) {
            // The show has begun: the notice gives the picture its row back.
            notice_ = false;
        }
        return KeyTyped(keyboard_);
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
            if (keyboard_.Fill(-1) == InputStatus::Gone) {
                ExitProgram(kTerminalGoneStatus);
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
        DisarmTerminalRestore();
        if (!gone_) {
            Write(kLeave);
        }
        keyboard_.Close();
        return true;
    }

  private:
    static constexpr int kOut = STDOUT_FILENO;

    void OnResize()
    {
        TerminalSize size = QuerySize(kOut);
        encoder_->Resize(size);
        Show();
    }

    // The last row that shows says, until the show begins, that the
    // terminal is too small and how big it must be.
    void AddNotice(VideoMemory& video) const
    {
        TerminalSize size = encoder_->Size();
        int16_t row = encoder_->VisibleRows();
        if (size.columns >= kColumns && size.rows >= kRows) {
            return;
        }
        if (row < 2) {
            return;
        }
        char text[kColumns + 1];
        std::snprintf(text, sizeof text,
                      " This terminal is %dx%d; the show needs 80x25. Please enlarge it. ",
                      size.columns, size.rows);
        std::string_view notice = text;
        auto columns = static_cast<std::size_t>(encoder_->VisibleColumns());
        std::size_t at = static_cast<std::size_t>(row - 1) * kColumns * 2;
        for (std::size_t c = 0; c < columns; ++c) {
            video[at + c * 2] = c < notice.size() ? static_cast<uint8_t>(notice[c]) : ' ';
            video[at + c * 2 + 1] = kNoticeAttribute;
        }
    }

    // False if the terminal is gone.
    bool Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = write(kOut, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN) {
                pollfd out{kOut, POLLOUT, 0};
                if (poll(&out, 1, -1) < 0 && errno != EINTR) {
                    return false;
                }
            } else {
                return false;
            }
        }
        return true;
    }

    // A terminal that went away (EIO, EPIPE, a closed pseudo-terminal) ends
    // the program quietly.
    void Send(std::string_view bytes)
    {
        if (!bytes.empty() && !gone_ && !Write(bytes)) {
            gone_ = true;
            ExitProgram(kTerminalGoneStatus);
        }
    }

    EncoderSettings settings_;
    TtyKeyboard keyboard_;
    std::optional<TerminalEncoder> encoder_;
    std::string frame_;
    bool open_ = false;
    bool closed_ = false;
    bool gone_ = false;
    bool notice_ = false;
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

    std::optional<std::string> ReadLine() override { return ReadEchoedLine(std::cin); }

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
