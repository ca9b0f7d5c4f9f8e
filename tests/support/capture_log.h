#pragma once

// A capture that writes down what it hears, one line an event ("frame ... at
// 20000", "tone 440 at 25000", "scene at 0", "end 440 at 40000", "close at
// 60000"), for tests of what the seam and the clip hand on.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/text_mode.h"

namespace textdemo::testing {

class CaptureLog final : public CaptureSink {
  public:
    // How a frame is named in the log; by default the characters of its
    // first row.
    using FrameName = std::function<std::string(const uint8_t* video)>;

    explicit CaptureLog(std::vector<std::string>& log, FrameName name = FirstRow)
        : log_(log), name_(std::move(name))
    {
    }

    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        log_.push_back("frame " + name_(video) + " at " + std::to_string(show_us));
        return true;
    }
    bool FrameEnded(uint16_t tone_hz, uint64_t show_us) override
    {
        log_.push_back("end " + std::to_string(tone_hz) + " at " + std::to_string(show_us));
        return true;
    }
    void SceneStarted(uint64_t show_us) override
    {
        log_.push_back("scene at " + std::to_string(show_us));
    }
    void ToneChanged(uint16_t tone_hz, uint64_t show_us) override
    {
        log_.push_back("tone " + std::to_string(tone_hz) + " at " + std::to_string(show_us));
    }
    bool Close(uint64_t show_us) override
    {
        log_.push_back("close at " + std::to_string(show_us));
        return true;
    }

    static std::string FirstRow(const uint8_t* video)
    {
        std::string row;
        for (std::size_t at = 0; at < std::size_t{kColumns} * 2; at += 2) {
            row.push_back(static_cast<char>(video[at]));
        }
        return row;
    }

  private:
    std::vector<std::string>& log_;
    FrameName name_;
};

} // namespace textdemo::testing
