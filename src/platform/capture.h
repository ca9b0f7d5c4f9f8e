#pragma once

// Captures: what the frame cycle's capture points hand to every file that
// records the show, and the two dumps every backend shares (video memory per
// frame, the tone at the end of each frame).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_path.h"

namespace textdemo {

// A file written in one stream of appends, a whole record at a time (a
// frame, a line, a sample). Every failure (the file cannot be created, a
// write or the final flush fails) is reported once on stderr, and Ok() stays
// false from then on. After a failed write a regular file is cut back to the
// last whole record that landed, so that what is left is a valid file of
// what was written, and the message says what it holds. What is written
// before the capture's first frame (a header) goes to a file beside the
// target, which takes the target's place at that frame (Place); one closed
// before it is removed, its target left as it was.
class CaptureFile {
  public:
    // What the first `records` whole records of the file hold, for the
    // message after a failed write: "1310 whole frames".
    using Describe = std::function<std::string(uint64_t records)>;

    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile();

    bool Open(const std::string& path, Describe describe);
    bool IsOpen() const { return file_.IsOpen(); }
    // Not a regular file (a pipe, a terminal, a device): written through,
    // never cut back or rewound.
    bool IsStream() const { return stream_; }
    // Appends `count` bytes: records of `record_bytes` each, or one record
    // when it is 0.
    bool Write(const void* bytes, std::size_t count, std::size_t record_bytes = 0);
    // Hands what was written to the system, so that a full disk shows at the
    // frame it happens, not a buffer later; within a few milliseconds of real
    // time, so that a show running at full speed (headless) does not pay a
    // system call a frame.
    bool Flush();
    // Hands everything written to the system now.
    bool FlushAll();
    // Writes over bytes already in a regular file (a header's sizes), after
    // the rest is flushed; also after a failure, to make what was kept
    // consistent. False when that write fails.
    bool Overwrite(uint64_t offset, const void* bytes, std::size_t count);
    // Reports a record that cannot be written (errno says why) as a failed
    // write: what has landed is kept.
    void FailWrite();
    // The capture's first frame: the file takes its target's place (a
    // stream is written already). Once is enough; false (after a message)
    // when the file cannot be put there or has failed.
    bool Place();
    // Whether Place was called: the capture holds a frame.
    bool Placed() const { return placed_; }
    // Flushes and closes, removing a file never put in place; false if
    // anything written was lost.
    bool Close();
    bool Ok() const { return ok_; }
    // The whole records in the file: after a failure, those that were kept.
    uint64_t Records() const { return landed_records_; }

  private:
    // Bytes of the buffer made of records of one size.
    struct Run {
        uint64_t begin;
        uint64_t end;
        uint64_t record_bytes;
    };

    void Fail(const char* what);
    bool FlushBuffer();
    // Cuts the file back to the last whole record among the first `landed`
    // bytes, and reports the failed write with what was kept.
    void CutBack(uint64_t landed);

    OutputFile file_;
    std::string path_;
    Describe describe_;
    bool stream_ = false;
    bool placed_ = false;
    bool ok_ = true;
    std::size_t capacity_ = 0;
    std::vector<char> buffer_;
    std::vector<Run> runs_;
    uint64_t landed_bytes_ = 0;
    uint64_t landed_records_ = 0;
    std::chrono::steady_clock::time_point flushed_{};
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
    // For a capture that can take seconds to finish (a video's last
    // stretches): the line to say if the run must end before it is
    // finished. Empty for one that finishes at once. Those are finished
    // first, so that a run cut short by a repeated signal loses none of them.
    virtual std::string UnfinishedNote() const { return {}; }
};

// The run was stopped (a signal): from here every capture, as it is
// finished, says what it holds.
void SayWhatCapturesHold(bool say = true);
bool SayingWhatCapturesHold();

// While the captures are set up: one that fails ends the run before it
// starts, and the others, dropped, say nothing of frames they never had a
// chance to get.
void SetUpCaptures(bool setting_up);
bool SettingUpCaptures();

// Says that a capture got no frame before the run ended (no frame of the
// clip, with `clip`): a file is not written and its target left as it was;
// a stream got at most its header.
void ReportNoFrame(const std::string& path, bool stream, bool clip);

// The frame dump: each frame's 4000 bytes of video memory, appended in turn.
// Null, after a message, if the file cannot be created.
std::unique_ptr<CaptureSink> MakeFrameDumpSink(const std::string& path);

// The speaker log: one line a frame, the tone in Hz after its tune tick.
std::unique_ptr<CaptureSink> MakeSpeakerLogSink(const std::string& path);

} // namespace textdemo
