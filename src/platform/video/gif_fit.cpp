#include "platform/video/gif_fit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/threads.h"
#include "platform/video/gif_writer.h"
#include "platform/video/size_budget.h"
#include "platform/video/video_options.h"

namespace textdemo {

namespace {

inline constexpr uint64_t kUsPerCs = 10'000;
inline constexpr int kMostEvery = 5;
// The 4:3 frames whose glyphs stay readable, largest first: 9, 8 and 6
// pixels a glyph across. At 360x270 (4.5) the letters run together.
inline constexpr std::array<Size, 3> kFrames = {
    Size{720, 540},
    Size{640, 480},
    Size{480, 360}
};

std::string FrameText(Size frame)
{
    return std::to_string(frame.width) + "x" + std::to_string(frame.height);
}

uint64_t Cs(uint64_t us, uint64_t origin_us)
{
    return us > origin_us ? (us - origin_us) / kUsPerCs : 0;
}

} // namespace

void HeldFrames::Add(const uint8_t* video, bool blink_visible, uint64_t show_us)
{
    us_.push_back(show_us);
    // Only a change is kept: most frames of a quiet scene are the one
    // before them.
    if (!pictures_.empty() && pictures_.back().blink_visible == blink_visible &&
        std::memcmp(videos_.back().data(), video, videos_.back().size()) == 0) {
        return;
    }
    videos_.emplace_back();
    std::memcpy(videos_.back().data(), video, videos_.back().size());
    pictures_.push_back({us_.size() - 1, blink_visible});
}

double HeldFrames::FrameUs() const
{
    if (us_.size() < 2) {
        return 0;
    }
    return static_cast<double>(us_.back() - us_.front()) / static_cast<double>(us_.size() - 1);
}

bool HeldFrames::Replay(GifTimeline& timeline, int every, uint64_t end_us,
                        const GifTimeline::Out& out) const
{
    const auto step = static_cast<std::size_t>(std::max(every, 1));
    const uint64_t origin = FirstUs();
    std::size_t picture = 0;
    for (std::size_t frame = 0; frame < us_.size(); frame += step) {
        // The screen as it stands at this frame: what the frames left out
        // since the last one kept changed shows now.
        while (picture + 1 < pictures_.size() && pictures_[picture + 1].first_frame <= frame) {
            ++picture;
        }
        if (!timeline.Frame(videos_[picture].data(), pictures_[picture].blink_visible,
                            Cs(us_[frame], origin), out)) {
            return false;
        }
    }
    return timeline.Finish(Cs(end_us, origin), out);
}

std::vector<GifStep> GifSteps(std::optional<Size> fixed)
{
    std::vector<GifStep> steps;
    const auto add = [&steps](Size frame) {
        for (int every = 1; every <= kMostEvery; ++every) {
            steps.push_back({frame, every});
        }
    };
    if (fixed) {
        add(*fixed);
    } else {
        for (const Size frame : kFrames) {
            add(frame);
        }
    }
    return steps;
}

std::string GifStepText(const GifStep& step, double frame_us)
{
    std::string text = FrameText(step.frame);
    if (frame_us <= 0) {
        return text;
    }
    // To a tenth, as a whole number when it is one: 50, 25, 16.7, 12.5.
    const double rate = std::round(1e7 / (frame_us * step.every)) / 10;
    char number[32];
    if (rate == std::floor(rate)) {
        std::snprintf(number, sizeof number, "%.0f", rate);
    } else {
        std::snprintf(number, sizeof number, "%.1f", rate);
    }
    return text + ", " + number + (rate == 1 ? " picture a second" : " pictures a second");
}

uint64_t MeasureGif(const HeldFrames& held, const GifDrawing& drawing, const GifStep& step,
                    uint64_t end_us, uint64_t cap, const std::function<bool(uint64_t)>& stop)
{
    GifTimeline timeline(drawing.font, drawing.ice, step.frame, drawing.aspect);
    // The header, the frames and the trailer.
    uint64_t bytes = timeline.Header().size() + 1;
    const auto count = [&](const std::vector<uint8_t>& record, uint64_t end_cs) {
        bytes += record.size();
        return bytes <= cap && !(stop && stop(end_cs));
    };
    if (bytes <= cap) {
        held.Replay(timeline, step.every, end_us, count);
    }
    return bytes;
}

GifFit FitGif(const HeldFrames& held, const GifDrawing& drawing, const std::vector<GifStep>& steps,
              uint64_t max_bytes, uint64_t end_us, std::size_t threads,
              const std::function<void(const GifStep&, double)>& progress,
              const std::function<bool()>& cancel)
{
    GifFit fit;
    if (steps.empty()) {
        return fit;
    }
    const uint64_t total_cs = Cs(end_us, held.FirstUs());
    // Each trial's bytes once it has ended (over the size, or whole), and
    // how far into the show it has got.
    std::vector<uint64_t> bytes(steps.size(), 0);
    std::vector<char> ended(steps.size(), 0);
    std::vector<std::atomic<uint64_t>> done_cs(steps.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> best{steps.size()};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> out_of_memory{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::size_t running = 0;
    const std::thread::id caller = std::this_thread::get_id();

    // Steps are taken best first, so that every step before the first that
    // fits is tried to its end (or past the size): the choice is the one a
    // single thread trying them in turn would make.
    const auto work = [&] {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= steps.size()) {
                break;
            }
            const auto beaten = [&] {
                // Alone on the calling thread (no other could start), the
                // trial itself asks whether to give up.
                if (std::this_thread::get_id() == caller && cancel && cancel()) {
                    cancelled.store(true);
                }
                return best.load() < index || cancelled.load();
            };
            uint64_t size = UINT64_MAX;
            if (!beaten()) {
                try {
                    size = MeasureGif(held, drawing, steps[index], end_us, max_bytes,
                                      [&](uint64_t end_cs) {
                                          done_cs[index].store(end_cs);
                                          return beaten();
                                      });
                } catch (const std::bad_alloc&) {
                    out_of_memory.store(true);
                    cancelled.store(true);
                }
            }
            if (!beaten() && size <= max_bytes) {
                std::size_t known = best.load();
                while (index < known && !best.compare_exchange_weak(known, index)) {
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            bytes[index] = size;
            ended[index] = 1;
            wake.notify_all();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        wake.notify_all();
    };

    std::vector<std::thread> workers;
    const std::size_t wanted = std::clamp<std::size_t>(threads, 1, steps.size());
    for (std::size_t i = 0; i < wanted; ++i) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        try {
            workers.push_back(SpawnThread(work));
        } catch (const std::system_error&) {
            // A thread the limits do not allow: the ones started, or this
            // thread alone, try the rest.
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
            break;
        }
    }
    if (workers.empty()) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        work();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            wake.wait_for(lock, std::chrono::milliseconds(100));
            if (cancel && !cancelled.load() && cancel()) {
                cancelled.store(true);
            }
            // The best step not yet ended is the one that may be chosen.
            std::size_t trying = 0;
            while (trying < steps.size() && ended[trying]) {
                ++trying;
            }
            if (progress && trying < steps.size() && running > 0) {
                const double fraction = static_cast<double>(done_cs[trying].load()) /
                                        static_cast<double>(std::max<uint64_t>(total_cs, 1));
                lock.unlock();
                progress(steps[trying], fraction);
                lock.lock();
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (cancelled.load()) {
        fit.cancelled = true;
        fit.out_of_memory = out_of_memory.load();
        return fit;
    }
    if (best.load() < steps.size()) {
        fit.step = steps[best.load()];
        fit.bytes = bytes[best.load()];
        return fit;
    }
    // None fits: the least size that would do, measured whole at each step
    // of the smallest frame (fewer pictures are nearly always fewer bytes,
    // but the coding does not promise it).
    fit.bytes = UINT64_MAX;
    for (const GifStep& step : steps) {
        if (step.frame == steps.back().frame) {
            fit.bytes =
                std::min(fit.bytes, MeasureGif(held, drawing, step, end_us, UINT64_MAX,
                                               [&](uint64_t) { return cancel && cancel(); }));
        }
    }
    if (cancel && cancel()) {
        fit.cancelled = true;
    }
    return fit;
}

std::string RefuseGifSize(const VideoOptions& options, uint64_t frames)
{
    if (!options.max_bytes) {
        return {};
    }
    const std::optional<Size> fixed = options.size_given
                                          ? std::optional<Size>(Size{options.width, options.height})
                                          : std::nullopt;
    const Size smallest = GifSteps(fixed).back().frame;
    // No picture codes shorter than one of a single colour.
    std::vector<uint8_t> bytes = GifHeader(smallest.width, smallest.height);
    GifFrames first(smallest.width, smallest.height);
    const std::vector<uint8_t> black(static_cast<std::size_t>(smallest.width) * smallest.height, 0);
    first.Add(black.data(), 1, bytes);
    const uint64_t least = bytes.size() + 1;
    if (*options.max_bytes >= least) {
        return {};
    }
    const uint64_t whole = frames / 50;
    return options.max_size_text + " cannot hold the " + std::to_string(whole / 60) + ":" +
           (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60) + " of this GIF, even at " +
           FrameText(smallest) + ": it takes at least " + ByteSizeText(least, true);
}

} // namespace textdemo
