#include "platform/terminal/tty_input.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/delay_entry.h"
#include "platform/machine.h"
#include "platform/signals.h"
#include "platform/terminal/cp437.h"

namespace textdemo {

namespace {

// The console's line input holds 127 characters and the line end.
inline constexpr std::size_t kLongestLine = 127;

} // namespace

TtyKeyboard::~TtyKeyboard()
{
    Close();
}

bool TtyKeyboard::Open()
{
    if (fd_ >= 0) {
        return true;
    }
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 && isatty(STDIN_FILENO)) {
        fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    }
    return fd_ >= 0;
}

bool TtyKeyboard::EnterRaw()
{
    if (fd_ < 0 || raw_on_) {
        return raw_on_;
    }
    if (tcgetattr(fd_, &saved_) != 0) {
        return false;
    }
    raw_ = saved_;
    raw_.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // ISIG stays on: Ctrl-C interrupts, Ctrl-\ quits and Ctrl-Z suspends,
    // as in every terminal program; none of them is a key.
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw_.c_lflag |= ISIG;
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    // TCSADRAIN keeps what was typed before: keys pressed while the show
    // starts up are the beginning of the entry at the prompt.
    if (tcsetattr(fd_, TCSADRAIN, &raw_) != 0) {
        return false;
    }
    raw_on_ = true;
    return true;
}

void TtyKeyboard::LeaveRaw()
{
    if (raw_on_) {
        tcsetattr(fd_, TCSAFLUSH, &saved_);
        raw_on_ = false;
    }
}

InputStatus TtyKeyboard::Fill(int timeout_ms)
{
    if (fd_ < 0) {
        return InputStatus::Ok;
    }
    pollfd fds[2] = {
        {           fd_, POLLIN, 0},
        {SignalWakeFd(), POLLIN, 0}
    };
    const nfds_t count_fds = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count_fds, timeout_ms);
    if (ready < 0) {
        return errno == EINTR ? InputStatus::Interrupted : InputStatus::Gone;
    }
    if (ready == 0) {
        return InputStatus::Ok;
    }
    if (count_fds == 2 && (fds[1].revents & POLLIN) != 0) {
        DrainSignalWake();
        if (fds[0].revents == 0) {
            return InputStatus::Interrupted;
        }
    }
    if ((fds[0].revents & POLLIN) == 0) {
        return InputStatus::Gone;
    }
    char bytes[256];
    ssize_t count = read(fd_, bytes, sizeof bytes);
    if (count > 0) {
        typed_.append(bytes, static_cast<std::size_t>(count));
        return InputStatus::Ok;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return errno == EINTR ? InputStatus::Interrupted : InputStatus::Ok;
    }
    return InputStatus::Gone;
}

void TtyKeyboard::Close()
{
    LeaveRaw();
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

LineEditor::Result LineEditor::Feed(std::string& typed)
{
    std::size_t used = 0;
    Result result = Result::More;
    while (used < typed.size() && result == Result::More) {
        const auto c = static_cast<uint8_t>(typed[used]);
        // What is typed past the console's line length is dropped, so only
        // its count is kept; past the bound the entry is invalid at once.
        if (c != '\r' && c != '\n' && typed_bytes_ + used >= kLongestEntry) {
            result = Result::TooLong;
            break;
        }
        if (c == '\r' || c == '\n') {
            ConsolePutText("\r\n");
            ++used;
            result = Result::Done;
        } else if (c == 0x03) {
            ++used;
            result = Result::Interrupt;
        } else if (c == 0x04) {
            ++used;
            if (line_.empty()) {
                result = Result::EndOfInput;
            }
        } else if (c == 0x7F || c == '\b') {
            ++used;
            if (!line_.empty()) {
                line_.pop_back();
                ConsolePutText("\b \b");
            }
        } else if (c == 0x1B) {
            // ESC [ ... final, ESC O x, or a lone ESC.
            std::size_t end = used + 1;
            if (end < typed.size() && (typed[end] == '[' || typed[end] == 'O')) {
                bool csi = typed[end] == '[';
                ++end;
                while (csi && end < typed.size() &&
                       (static_cast<uint8_t>(typed[end]) < 0x40 ||
                        static_cast<uint8_t>(typed[end]) > 0x7E)) {
                    ++end;
                }
                if (end >= typed.size()) {
                    break;
                }
                ++end;
            }
            used = end;
        } else if (c < 0x20) {
            ++used;
        } else {
            // One character, as UTF-8.
            std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (used + length > typed.size()) {
                break;
            }
            char32_t code_point = length == 1 ? c : c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                code_point = code_point << 6 | (static_cast<uint8_t>(typed[used + k]) & 0x3F);
            }
            used += length;
            int16_t code = c < 0x80 ? c : Cp437FromCodePoint(code_point);
            if (code < 0) {
                code = '?';
            }
            if (line_.size() < kLongestLine) {
                line_.push_back(static_cast<char>(code));
                ConsolePutChar(static_cast<uint8_t>(code));
            }
        }
    }
    typed.erase(0, used);
    typed_bytes_ += used;
    // What is left is the start of a character or an escape sequence; one
    // that never ends must not grow without bound either.
    if (result == Result::More && typed_bytes_ + typed.size() > kLongestEntry) {
        result = Result::TooLong;
    }
    return result;
}

} // namespace textdemo
