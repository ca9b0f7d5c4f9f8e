#include "platform/audio/sinks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio/speaker_synth.h"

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

std::array<uint8_t, kHeaderBytes> WavHeader(uint64_t frames)
{
    const uint32_t data_bytes = static_cast<uint32_t>(frames * kBytesPerFrame);
    std::array<uint8_t, kHeaderBytes> header{};
    uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, kHeaderBytes - 8 + data_bytes);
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

class WavToneSink final : public ToneSink {
  public:
    WavToneSink() = default;
    WavToneSink(const WavToneSink&) = delete;
    WavToneSink& operator=(const WavToneSink&) = delete;
    ~WavToneSink() override { Finish(); }

    bool Open(const std::string& path)
    {
        path_ = path;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            Fail("create");
            return false;
        }
        // The sizes are filled in at the close.
        Write(WavHeader(0).data(), kHeaderBytes);
        return ok_;
    }

    void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) override
    {
        RenderUntil(elapsed_us);
        synth_.SetTone(frequency_hz);
        // A full disk shows at the change it happens, not a buffer later.
        if (ok_ && file_ != nullptr && std::fflush(file_) != 0) {
            Fail("write");
        }
    }

    bool Ok() const override { return ok_; }

    bool Close(uint64_t elapsed_us) override
    {
        RenderUntil(elapsed_us);
        Finish();
        return ok_;
    }

  private:
    void Fail(const char* what)
    {
        if (ok_) {
            std::fprintf(stderr, "textdemo: cannot %s %s: %s\n", what, path_.c_str(),
                         std::strerror(errno));
        }
        ok_ = false;
    }

    void Write(const void* bytes, std::size_t count)
    {
        if (ok_ && std::fwrite(bytes, 1, count, file_) != count) {
            Fail("write");
        }
    }

    // Samples up to the instant elapsed_us, so the file runs on the show's
    // clock: virtual on the headless machine, real otherwise.
    void RenderUntil(uint64_t elapsed_us)
    {
        if (file_ == nullptr || !ok_) {
            return;
        }
        uint64_t target = elapsed_us * (kSampleRateHz / 1000) / 1000;
        const bool too_long = target > kMostFrames;
        if (too_long) {
            target = kMostFrames;
        }
        while (frames_ < target) {
            std::size_t count =
                static_cast<std::size_t>(std::min<uint64_t>(target - frames_, kBlockFrames));
            synth_.Render(block_.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                PutLe16(&bytes_[i * kBytesPerFrame],
                        static_cast<uint16_t>(ToPcm16(block_[i], 1.0f)));
            }
            Write(bytes_.data(), count * kBytesPerFrame);
            frames_ += count;
        }
        if (too_long) {
            errno = EFBIG;
            Fail("write");
        }
    }

    void Finish()
    {
        if (file_ == nullptr) {
            return;
        }
        // The sizes go in even after a failure, so that what was written
        // still reads as a WAV file.
        std::array<uint8_t, kHeaderBytes> header = WavHeader(frames_);
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, kHeaderBytes, file_) != kHeaderBytes ||
            std::fflush(file_) != 0) {
            Fail("write");
        }
        if (std::fclose(file_) != 0) {
            Fail("write");
        }
        file_ = nullptr;
    }

    std::FILE* file_ = nullptr;
    std::string path_;
    bool ok_ = true;
    uint64_t frames_ = 0;
    SpeakerSynth synth_;
    std::array<float, kBlockFrames> block_{};
    std::array<uint8_t, kBlockFrames * kBytesPerFrame> bytes_{};
};

} // namespace

std::unique_ptr<ToneSink> MakeWavToneSink(const std::string& path)
{
    auto sink = std::make_unique<WavToneSink>();
    if (!sink->Open(path)) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
