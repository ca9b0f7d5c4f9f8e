#include "platform/audio/sinks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/audio/speaker_synth.h"
#include "platform/capture.h"

namespace textdemo {

namespace {

inline constexpr uint32_t kHeaderBytes = 44;
inline constexpr uint16_t kBytesPerFrame = 2;
// The RIFF size fields are 32 bits: about 12 hours of sound at this rate.
inline constexpr uint64_t kMostFrames = (uint64_t{0xFFFF'FFFF} - kHeaderBytes) / kBytesPerFrame;
inline constexpr std::size_t kBlockFrames = 4096;

void PutLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, static_cast<uint16_t>(value));
    PutLe16(at + 2, static_cast<uint16_t>(value >> 16));
}

// A stream cannot be rewound to fill in the sizes at the end: it says the
// length is unknown, as streaming readers expect.
inline constexpr uint32_t kUnknownSize = 0xFFFF'FFFF;

std::array<uint8_t, kHeaderBytes> WavHeader(std::optional<uint64_t> frames)
{
    const uint32_t data_bytes =
        frames ? static_cast<uint32_t>(*frames * kBytesPerFrame) : kUnknownSize;
    std::array<uint8_t, kHeaderBytes> header{};
    uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, frames ? kHeaderBytes - 8 + data_bytes : kUnknownSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1); // PCM
    PutLe16(h + 22, 1); // mono
    PutLe32(h + 24, kSampleRateHz);
    PutLe32(h + 28, kSampleRateHz * kBytesPerFrame);
    PutLe16(h + 32, kBytesPerFrame);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, data_bytes);
    return header;
}

// "the first 1:23.4 of sound".
std::string SoundKept(uint64_t records)
{
    // The header is the first record, each sample one after it.
    const uint64_t frames = records == 0 ? 0 : records - 1;
    const uint64_t tenths = frames * 10 / kSampleRateHz;
    char text[64];
    std::snprintf(text, sizeof text, "the first %llu:%02llu.%llu of sound",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

class WavToneSink final : public ToneSink {
  public:
    explicit WavToneSink(bool clip) : clip_(clip) {}
    WavToneSink(const WavToneSink&) = delete;
    WavToneSink& operator=(const WavToneSink&) = delete;
    ~WavToneSink() override { Finish(); }

    bool Open(const std::string& path)
    {
        path_ = path;
        if (!file_.Open(path, SoundKept)) {
            return false;
        }
        // A file's sizes are filled in at the close.
        std::optional<uint64_t> frames;
        if (!file_.IsStream()) {
            frames = 0;
        }
        file_.Write(WavHeader(frames).data(), kHeaderBytes);
        return file_.Ok();
    }

    void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) override
    {
        RenderUntil(elapsed_us);
        synth_.SetTone(frequency_hz);
        // A full disk shows at the change it happens, not a buffer later.
        file_.Flush();
    }

    bool FrameDrawn() override { return file_.Placed() || file_.Place(); }

    bool Ok() const override { return file_.Ok(); }

    bool Close(uint64_t elapsed_us) override
    {
        // The sound before the first frame is the prompt's silence: a run
        // that ended there has nothing of the show to keep.
        if (!file_.Placed()) {
            if (file_.Close()) {
                ReportNoFrame(path_, file_.IsStream(), clip_);
            }
            return false;
        }
        RenderUntil(elapsed_us);
        Finish();
        return file_.Ok();
    }

  private:
    // Samples up to the instant elapsed_us, so the file runs on the show's
    // clock: virtual on the headless machine, real otherwise.
    void RenderUntil(uint64_t elapsed_us)
    {
        if (!file_.IsOpen() || !file_.Ok()) {
            return;
        }
        uint64_t target = elapsed_us * (kSampleRateHz / 1000) / 1000;
        const bool too_long = target > kMostFrames;
        if (too_long) {
            target = kMostFrames;
        }
        while (frames_ < target && file_.Ok()) {
            std::size_t count =
                static_cast<std::size_t>(std::min<uint64_t>(target - frames_, kBlockFrames));
            synth_.Render(block_.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                PutLe16(&bytes_[i * kBytesPerFrame],
                        static_cast<uint16_t>(ToPcm16(block_[i], 1.0f)));
            }
            file_.Write(bytes_.data(), count * kBytesPerFrame, kBytesPerFrame);
            frames_ += count;
        }
        if (too_long && file_.Ok()) {
            errno = EFBIG;
            file_.FailWrite();
        }
    }

    void Finish()
    {
        if (!file_.IsOpen()) {
            return;
        }
        // The sizes go in even after a failure, so that what was kept still
        // reads as a WAV file: the samples that landed whole.
        file_.FlushAll();
        if (!file_.IsStream() && file_.Records() > 0) {
            file_.Overwrite(0, WavHeader(file_.Records() - 1).data(), kHeaderBytes);
        }
        file_.Close();
    }

    const bool clip_;
    std::string path_;
    CaptureFile file_;
    uint64_t frames_ = 0;
    SpeakerSynth synth_;
    std::array<float, kBlockFrames> block_{};
    std::array<uint8_t, kBlockFrames * kBytesPerFrame> bytes_{};
};

} // namespace

std::unique_ptr<ToneSink> MakeWavToneSink(const std::string& path, bool clip)
{
    auto sink = std::make_unique<WavToneSink>(clip);
    if (!sink->Open(path)) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
