#pragma once

// Recording what the terminal backend sends as an asciicast (version 2)
// file: a JSON header line, then one [seconds, "o", text] line per update.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/capture.h"
#include "platform/options.h"

namespace textdemo {

class AsciicastWriter {
  public:
    // Creates the file and writes the header: 80x25, the theme's palette the
    // 16 VGA colours in ANSI order. False (after a line on stderr) if the
    // file cannot be created.
    bool Open(const std::string& path, int64_t unix_seconds, std::string_view term);
    // One output event at the given time since the start.
    void Output(uint64_t elapsed_us, std::string_view bytes);
    // The show's first frame: the file takes its name (see CaptureFile).
    bool Place() { return file_.Place(); }
    bool Placed() const { return file_.Placed(); }
    bool IsStream() const { return file_.IsStream(); }
    // False if anything written was lost. A file never put in place is
    // removed.
    bool Close();
    bool Ok() const { return file_.Ok(); }

  private:
    CaptureFile file_;
    std::string line_;
};

// The JSON text of a string, quotes included.
std::string JsonString(std::string_view bytes);

class ClipWindow;

// Wraps a screen so that everything shown is also recorded, on the show's
// clock; with a clip, only its frames, as each frame's wait begins, on the
// clip's clock. A run that ends before the first frame's wait (the clip's
// first, with a clip) leaves no recording: what it holds then is the prompt.
// Nullptr (after a line on stderr) if the file cannot be created.
std::unique_ptr<Screen> MakeRecordingScreen(std::unique_ptr<Screen> inner,
                                            const PlatformOptions& options, Clock& clock,
                                            std::shared_ptr<const ClipWindow> clip = nullptr);

} // namespace textdemo
