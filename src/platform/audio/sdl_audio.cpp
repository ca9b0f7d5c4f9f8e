#include "platform/audio/sinks.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/audio/speaker_synth.h"
#include "platform/file_descriptor.h"
#include "platform/sdl/sdl.h"
#include "platform/stderr_redirect.h"

namespace textdemo {

namespace {

// How long the close waits for the wave to end on an edge and the filters to
// come to rest before the device stops, so the show does not end in a click.
inline constexpr uint64_t kCloseWaitMs = 100;

// Some sound libraries under SDL print their complaints straight to stderr
// while a device is looked for (ALSA does, on a machine without a card). The
// one line that says why the show is silent is ours to give, so stderr points
// at /dev/null while the device opens.
class StderrSilenced {
  public:
    StderrSilenced() : null_(open("/dev/null", O_WRONLY | O_CLOEXEC)) { redirect_.To(null_.Get()); }

  private:
    UniqueFd null_;
    StderrRedirect redirect_;
};

static_assert(std::atomic<uint16_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

class SdlToneSink final : public ToneSink {
  public:
    SdlToneSink() = default;
    SdlToneSink(const SdlToneSink&) = delete;
    SdlToneSink& operator=(const SdlToneSink&) = delete;
    ~SdlToneSink() override { Stop(); }

    bool Open(int volume_percent, std::string& why_not)
    {
        gain_ = VolumeGain(volume_percent);
        if (std::string why; !LoadSdl(why)) {
            why_not = "the audio system did not start (" + why + ")";
            return false;
        }
        // Ctrl+C and the like belong to the show, not to SDL's event queue.
        sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl::SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "textdemo");
        StderrSilenced silenced;
        if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why_not = std::string("the audio system did not start (") + sdl::SDL_GetError() + ")";
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kSampleRateHz);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kDeviceBufferFrames;
        want.callback = &SdlToneSink::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device takes, so the
        // synthesis always runs at 48 kHz in buffers of kDeviceBufferFrames.
        device_ = sdl::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            why_not = std::string("no audio device could be opened (") + sdl::SDL_GetError() + ")";
            Stop();
            return false;
        }
        sdl::SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void SetTone(uint16_t frequency_hz, uint64_t) override
    {
        tone_.store(frequency_hz, std::memory_order_relaxed);
    }

    bool Live() const override { return true; }

    bool Close(uint64_t) override
    {
        tone_.store(0, std::memory_order_relaxed);
        WaitUntilQuiet();
        Stop();
        // Sound played is not kept, so there is no output to lose: a device
        // that went away during the show (it is then no longer playing, and
        // the wait above ends at once) left the show silent, which does not
        // fail the run.
        return true;
    }

  private:
    static void SDLCALL Callback(void* userdata, Uint8* stream, int length)
    {
        static_cast<SdlToneSink*>(userdata)->Fill(stream, static_cast<std::size_t>(length));
    }

    // On the audio thread: the synthesiser and playing_ belong to it alone.
    void Fill(Uint8* stream, std::size_t length)
    {
        uint16_t tone = tone_.load(std::memory_order_relaxed);
        if (tone != playing_) {
            synth_.SetTone(tone);
            playing_ = tone;
        }
        std::size_t frames = length / sizeof(int16_t);
        while (frames > 0) {
            std::size_t count = std::min(frames, block_.size());
            synth_.Render(block_.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                pcm_[i] = ToPcm16(block_[i], gain_);
            }
            std::memcpy(stream, pcm_.data(), count * sizeof(int16_t));
            stream += count * sizeof(int16_t);
            frames -= count;
        }
        quiet_.store(synth_.Quiet(), std::memory_order_relaxed);
        callbacks_.fetch_add(1, std::memory_order_release);
    }

    void WaitUntilQuiet()
    {
        if (device_ == 0) {
            return;
        }
        // The first callback to finish may have read the tone before it was
        // cleared; the second cannot have.
        const uint32_t seen = callbacks_.load(std::memory_order_acquire);
        const uint64_t deadline = sdl::SDL_GetTicks64() + kCloseWaitMs;
        while (sdl::SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING &&
               sdl::SDL_GetTicks64() < deadline) {
            if (callbacks_.load(std::memory_order_acquire) - seen >= 2 &&
                quiet_.load(std::memory_order_relaxed)) {
                return;
            }
            sdl::SDL_Delay(1);
        }
    }

    void Stop()
    {
        if (device_ != 0) {
            sdl::SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (subsystem_) {
            sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

    std::atomic<uint16_t> tone_{0};
    std::atomic<uint32_t> callbacks_{0};
    std::atomic<bool> quiet_{true};
    float gain_ = 0;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    SpeakerSynth synth_;
    uint16_t playing_ = 0;
    std::array<float, kDeviceBufferFrames> block_{};
    std::array<int16_t, kDeviceBufferFrames> pcm_{};
};

} // namespace

std::unique_ptr<ToneSink> MakeSdlToneSink(int volume_percent, std::string& why_not)
{
    auto sink = std::make_unique<SdlToneSink>();
    if (!sink->Open(volume_percent, why_not)) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
