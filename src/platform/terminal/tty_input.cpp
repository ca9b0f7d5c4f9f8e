#include "platform/terminal/tty_input.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace textdemo {

namespace {

// The rest of a paste comes in as fast as the terminal takes it; a gap this
// long means it has all come.
inline constexpr int kQuietMs = 100;
// A terminal that never goes quiet does not hold the end up for longer.
inline constexpr std::chrono::milliseconds kMostDiscarding{2000};

} // namespace

TtyKeyboard::~TtyKeyboard()
{
    Close();
}

bool TtyKeyboard::Open()
{
    if (fd_.IsOpen()) {
        return true;
    }
    fd_.Reset(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd_.IsOpen() && isatty(STDIN_FILENO)) {
        fd_.Reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    }
    return fd_.IsOpen();
}

bool TtyKeyboard::EnterRaw()
{
    if (!fd_.IsOpen() || raw_on_) {
        return raw_on_;
    }
    if (tcgetattr(fd_.Get(), &saved_) != 0) {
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
    if (tcsetattr(fd_.Get(), TCSADRAIN, &raw_) != 0) {
        return false;
    }
    raw_on_ = true;
    return true;
}

void TtyKeyboard::LeaveRaw()
{
    if (raw_on_) {
        DiscardTyped();
        tcsetattr(fd_.Get(), TCSAFLUSH, &saved_);
        raw_on_ = false;
    }
}

void TtyKeyboard::DiscardTyped()
{
    typed_.clear();
    const auto give_up = std::chrono::steady_clock::now() + kMostDiscarding;
    pollfd input{fd_.Get(), POLLIN, 0};
    char bytes[4096];
    // Nothing waiting (the common end, on a key): nothing to wait for.
    int timeout_ms = 0;
    while (poll(&input, 1, timeout_ms) > 0 && (input.revents & POLLIN) != 0 &&
           read(fd_.Get(), bytes, sizeof bytes) > 0 && std::chrono::steady_clock::now() < give_up) {
        timeout_ms = kQuietMs;
    }
    tcflush(fd_.Get(), TCIFLUSH);
}

InputStatus TtyKeyboard::Fill(int timeout_ms)
{
    if (!fd_.IsOpen()) {
        return InputStatus::Ok;
    }
    // A signal that arrives meanwhile interrupts the poll.
    pollfd fds[1] = {
        {fd_.Get(), POLLIN, 0}
    };
    int ready = poll(fds, 1, timeout_ms);
    if (ready < 0) {
        return errno == EINTR ? InputStatus::Interrupted : InputStatus::Gone;
    }
    if (ready == 0) {
        return InputStatus::Ok;
    }
    if ((fds[0].revents & POLLIN) == 0) {
        return InputStatus::Gone;
    }
    char bytes[256];
    ssize_t count = read(fd_.Get(), bytes, sizeof bytes);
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
    fd_.Reset();
}

} // namespace textdemo
