#pragma once

// The keyboard of the controlling terminal: raw mode, a buffer of what has
// been typed (the key poll looks into it without taking anything out), and
// the line editing of the console's prompt.

#include <cstdint>
#include <string>

#include <termios.h>

namespace textdemo {

enum class InputStatus : uint8_t { Ok, Interrupted, Gone };

class TtyKeyboard {
  public:
    TtyKeyboard() = default;
    TtyKeyboard(const TtyKeyboard&) = delete;
    TtyKeyboard& operator=(const TtyKeyboard&) = delete;
    ~TtyKeyboard();

    // Opens the controlling terminal, or standard input if that is a
    // terminal and /dev/tty cannot be opened. False if there is neither.
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Keys arrive one by one, unechoed and unprocessed, but for the ones
    // that send a signal (Ctrl-C, Ctrl-\, Ctrl-Z); output is not processed.
    bool EnterRaw();
    // The modes as they were; what was typed and not read is dropped, so it
    // does not reach the shell.
    void LeaveRaw();
    const termios& SavedModes() const { return saved_; }
    const termios& RawModes() const { return raw_; }

    // Moves what has been typed into the buffer, waiting up to timeout_ms
    // (-1: until something comes) for the first byte.
    InputStatus Fill(int timeout_ms);
    std::string& Typed() { return typed_; }

    void Close();

  private:
    int fd_ = -1;
    bool raw_on_ = false;
    termios saved_{};
    termios raw_{};
    std::string typed_;
};

// Line editing at the prompt, echoing into the emulated console: printable
// characters (typed as UTF-8, kept as their code page 437 codes), Backspace,
// Enter; arrow keys and other sequences are ignored.
class LineEditor {
  public:
    // TooLong: more than kLongestEntry bytes came before the line's end.
    enum class Result : uint8_t { More, Done, Interrupt, EndOfInput, TooLong };

    // Takes bytes from the front of `typed`, up to and including the line's
    // end; leaves an incomplete character or escape sequence for later.
    Result Feed(std::string& typed);
    const std::string& Line() const { return line_; }

  private:
    std::string line_;
    // Every byte typed on the line so far, kept or not.
    std::size_t typed_bytes_ = 0;
};

} // namespace textdemo
