#pragma once

// The keyboard of the controlling terminal: raw mode, a buffer of what has
// been typed (the key poll looks into it without taking anything out).

#include <cstdint>
#include <string>

#include <termios.h>

#include "platform/file_descriptor.h"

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
    bool IsOpen() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }

    // Keys arrive one by one, unechoed and unprocessed, but for the ones
    // that send a signal (Ctrl-C, Ctrl-\, Ctrl-Z); output is not processed.
    bool EnterRaw();
    // The modes as they were. What was typed and not read is dropped, and
    // so is what is still coming in (the rest of a long paste), so that
    // nothing typed for the program runs as a command of the shell after it.
    void LeaveRaw();
    const termios& SavedModes() const { return saved_; }
    const termios& RawModes() const { return raw_; }

    // Moves what has been typed into the buffer, waiting up to timeout_ms
    // (-1: until something comes) for the first byte.
    InputStatus Fill(int timeout_ms);
    std::string& Typed() { return typed_; }

    void Close();

  private:
    void DiscardTyped();

    UniqueFd fd_;
    bool raw_on_ = false;
    termios saved_{};
    termios raw_{};
    std::string typed_;
};

} // namespace textdemo
