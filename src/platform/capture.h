#pragma once

// Captures: what the frame cycle's capture points hand to every file that
// records the show, and the two dumps every backend shares (video memory per
// frame, the tone at the end of each frame).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace textdemo {

// A file written in one stream of appends. Every failure (the file cannot be
// created, a write or the final flush fails) is reported once on stderr, and
// Ok() stays false from then on.
class CaptureFile {
  public:
    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile();

    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const void* bytes, std::size_t count);
    // Hands what was written to the system, so that a full disk shows at the
    // frame it happens, not a buffer later; within a few milliseconds of real
    // time, so that a show running at full speed (headless) does not pay a
    // system call a frame.
    bool Flush();
    // Flushes and closes; false if anything written was lost.
    bool Close();
    bool Ok() const { return ok_; }

  private:
    void Fail(const char* what);

    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point flushed_{};
    // The stream's buffer when it is not the C library's own; outlives it.
    std::unique_ptr<char[]> buffer_;
    std::string path_;
    bool ok_ = true;
};

// One capture of the show (a dump, a snapshot, a video, a page). The frame
// cycle calls it at its capture points, always with the show's clock.
class CaptureSink {
  public:
    virtual ~CaptureSink() = default;
    // After a frame's presentation (or where it would be, in scenes that
    // present nothing): the 4000 bytes of video memory as they stand. False
    // (after a message) when output was lost, which ends the program.
    virtual bool FrameDrawn(const uint8_t* video, uint64_t show_us)
    {
        (void)video;
        (void)show_us;
        return true;
    }
    // After the frame's tune tick: the tone the speaker is asked to sound, 0
    // when silent. False as for FrameDrawn.
    virtual bool FrameEnded(uint16_t tone_hz, uint64_t show_us)
    {
        (void)tone_hz;
        (void)show_us;
        return true;
    }
    // A scene of the show begins: the next frame drawn is its first.
    virtual void SceneStarted(uint64_t show_us) { (void)show_us; }
    // Every change of the speaker's tone, as the audio backends hear it.
    virtual void ToneChanged(uint16_t tone_hz, uint64_t show_us)
    {
        (void)tone_hz;
        (void)show_us;
    }
    // Finishes the file at the end of the run, whichever way it ends. False
    // when output was lost or asked for and not made (after a message).
    virtual bool Close(uint64_t show_us) = 0;
};

// The frame dump: each frame's 4000 bytes of video memory, appended in turn.
// Null, after a message, if the file cannot be created.
std::unique_ptr<CaptureSink> MakeFrameDumpSink(const std::string& path);

// The speaker log: one line a frame, the tone in Hz after its tune tick.
std::unique_ptr<CaptureSink> MakeSpeakerLogSink(const std::string& path);

} // namespace textdemo
