// The tune as a listener hears it through a real sound server: a PulseAudio
// server of the test's own, with a null sink whose monitor is recorded while
// the real program plays on the real clock. What is recorded is compared
// with the WAV the same run wrote on the show's clock.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "support/child.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ComponentLevel;
using testing::Decibels;
using testing::MeasureToneHz;
using testing::SamplesAtMs;

inline constexpr char kSink[] = "textdemo_test";

// A process with its standard input from /dev/null, its output and errors
// to `log`, and the test's environment plus `extra` (NAME=value).
std::unique_ptr<testing::Child> Start(const std::vector<std::string>& argv, const fs::path& log,
                                      const std::vector<std::string>& extra)
{
    return std::make_unique<testing::Child>(testing::Launch{
        .argv = argv, .output = log.string(), .errors = std::nullopt, .environment = extra});
}

// A PulseAudio server of the test's own: its socket, its runtime directory
// and its one sink, mono at 48 kHz so that nothing is resampled.
class SoundServer {
  public:
    explicit SoundServer(const fs::path& dir) : dir_(dir)
    {
        std::ofstream(dir_ / "server.pa")
            << "load-module module-null-sink sink_name=" << kSink
            << " rate=48000 channels=1 format=s16le\n"
            << "load-module module-native-protocol-unix socket=" << Socket().string()
            << " auth-anonymous=1\n";
        server_ = Start(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                     // Two small streams need no shared memory, and the
                                     // server's log stays free of its complaints about it.
                                     "--disable-shm=yes", "--log-target=stderr", "-F",
                                     (dir_ / "server.pa").string()},
            dir_ / "server.log", Environment());
    }

    // Every client of it, the program included, finds it through these, and
    // nothing of the user's own sound set-up is read or written.
    std::vector<std::string> Environment() const
    {
        return {"PULSE_SERVER=unix:" + Socket().string(), "HOME=" + dir_.string(),
                "XDG_RUNTIME_DIR=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "PULSE_SINK=" + std::string(kSink)};
    }

    // Whether it takes connections within a few seconds.
    bool Ready()
    {
        for (int look = 0; look < 100 && server_->Running(); ++look) {
            if (fs::exists(Socket())) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string Log() const { return testing::ReadText(dir_ / "server.log"); }

  private:
    fs::path Socket() const { return dir_ / "native"; }

    fs::path dir_;
    std::unique_ptr<testing::Child> server_;
};

// What the sink plays, as parec takes it from the monitor: raw 16-bit mono.
class Recorder {
  public:
    Recorder(const SoundServer& server, const fs::path& file) : file_(file)
    {
        parec_ =
            Start(std::vector<std::string>{"parec", "--device=" + std::string(kSink) + ".monitor",
                                           "--format=s16le", "--rate=48000", "--channels=1",
                                           "--raw", "--latency-msec=20", file.string()},
                  file.string() + ".log", server.Environment());
    }

    // parec takes a second or two to start; the show must not start before
    // the file holds some silence.
    bool WaitForSilence()
    {
        const auto enough = static_cast<std::uintmax_t>(SamplesAtMs(300) * 2);
        for (int look = 0; look < 100 && parec_->Running(); ++look) {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(file_, error);
            if (!error && size >= enough) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::vector<float> Stop()
    {
        // The last buffers of the show reach the monitor first.
        std::this_thread::sleep_for(300ms);
        parec_->Stop(SIGINT);
        return testing::Pcm16Samples(testing::ReadBytes(file_), 0);
    }

  private:
    fs::path file_;
    std::unique_ptr<testing::Child> parec_;
};

// The program on the real clock with nothing shown (its recording goes to a
// file and standard output is not a terminal), sounding through the server
// for `seconds`, then ended with SIGTERM. Its messages, which should be none.
std::string PlayShow(const SoundServer& server, const fs::path& dir, int seconds,
                     const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {TEXTDEMO_BINARY, "--record", (dir / "show.cast").string(),
                                     "--delay", "200"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> environment = server.Environment();
    environment.emplace_back("SDL_AUDIODRIVER=pulseaudio");
    const std::unique_ptr<testing::Child> show = Start(argv, dir / "show.log", environment);
    EXPECT_TRUE(show->Started());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    EXPECT_TRUE(show->Running()) << "the show ended by itself";
    const int status = show->Stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // What each file holds is said as the run is stopped; anything else
    // is returned.
    std::string log = testing::ReadText(dir / "show.log");
    for (const char* file : {"show.wav", "show.cast"}) {
        const std::string held = "textdemo: " + (dir / file).string() + " holds ";
        const std::size_t at = log.find(held);
        if (at != std::string::npos) {
            log.erase(at, log.find('\n', at) + 1 - at);
        }
    }
    return log;
}

std::size_t Onset(const std::vector<float>& samples)
{
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [](float sample) { return std::fabs(sample) > 0.002f; });
    return static_cast<std::size_t>(loud - samples.begin());
}

double Rms(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += double{samples[i]} * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(end - begin));
}

struct Note {
    std::size_t begin; // samples from the onset
    std::size_t end;
    double hz;
};

// The notes from the onset on: runs of 10 ms windows whose pitch stays within
// 1 % of the run's first, at least 30 ms long, the pitch then measured over
// the whole run. The windows that straddle a change of note fall out as runs
// too short to count, the same way on both sides of the comparison.
std::vector<Note> Notes(const std::vector<float>& samples, std::size_t onset, std::size_t count)
{
    const std::size_t window = SamplesAtMs(10);
    const std::size_t hop = SamplesAtMs(5);
    std::vector<Note> notes;
    std::size_t run_begin = 0;
    double run_hz = 0;
    auto close_run = [&](std::size_t end) {
        if (run_hz > 0 && end - run_begin >= SamplesAtMs(30)) {
            notes.push_back(
                {run_begin, end, MeasureToneHz(samples, onset + run_begin, onset + end)});
        }
    };
    for (std::size_t at = 0; at + window <= count && onset + at + window <= samples.size();
         at += hop) {
        const double hz = MeasureToneHz(samples, onset + at, onset + at + window);
        if (run_hz > 0 && std::fabs(hz - run_hz) < 0.01 * run_hz) {
            continue;
        }
        close_run(at + window - hop);
        run_begin = at;
        run_hz = hz;
    }
    // The run still sounding at the end is cut short: not a whole note.
    return notes;
}

// A sound server of the test's own, in a folder of its own that goes with the
// test; skipped where the tools are missing or no server can start.
class PulseAudio : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!testing::OnPath("pulseaudio") || !testing::OnPath("parec")) {
            GTEST_SKIP() << "no pulseaudio or parec (scripts/install-deps --test installs them)";
        }
        // The server's socket lives in this folder, and a socket's path must
        // fit in 108 bytes: a short name, not one with the test's in it.
        dir_ = fs::path(::testing::TempDir()) / ("textdemo_pulse_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        server_ = std::make_unique<SoundServer>(dir_);
        if (!server_->Ready()) {
            GTEST_SKIP() << "no sound server could start here:\n" << server_->Log();
        }
    }

    void TearDown() override
    {
        // The server ends before its folder goes.
        server_.reset();
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    fs::path dir_;
    std::unique_ptr<SoundServer> server_;
};

TEST_F(PulseAudio, ThePlayedTuneIsTheWavsWithoutAGapAndAtItsVolume)
{
    const fs::path& dir = dir_;
    SoundServer& server = *server_;

    // Full volume with the WAV, for the first 20 s and a little more.
    std::vector<float> loud;
    {
        Recorder recorder(server, dir / "loud.raw");
        ASSERT_TRUE(recorder.WaitForSilence()) << "parec did not record";
        EXPECT_EQ(
            PlayShow(server, dir, 21, {"--volume", "100", "--wav", (dir / "show.wav").string()}),
            "");
        loud = recorder.Stop();
    }
    // A quarter of the volume: a sixteenth of the level, as the scale is squared.
    std::vector<float> quiet;
    {
        Recorder recorder(server, dir / "quiet.raw");
        ASSERT_TRUE(recorder.WaitForSilence()) << "parec did not record";
        EXPECT_EQ(PlayShow(server, dir, 2, {"--volume", "25"}), "");
        quiet = recorder.Stop();
    }
    const std::vector<float> wav = testing::Pcm16Samples(testing::ReadBytes(dir / "show.wav"), 44);

    const std::size_t wav_onset = Onset(wav);
    const std::size_t loud_onset = Onset(loud);
    const std::size_t quiet_onset = Onset(quiet);
    ASSERT_LT(wav_onset, wav.size()) << "the WAV is silent";
    ASSERT_LT(loud_onset, loud.size()) << "nothing was heard at full volume";
    ASSERT_LT(quiet_onset, quiet.size()) << "nothing was heard at a quarter of the volume";
    ASSERT_GT(loud_onset, SamplesAtMs(250)) << "the show started before the recording";
    const std::size_t span = SamplesAtMs(20'000);
    ASSERT_GE(loud.size() - loud_onset, span) << "less than 20 s was recorded";
    ASSERT_GE(wav.size() - wav_onset, span) << "the WAV holds less than 20 s";

    // The first notes, in order, at their pitches and for their lengths.
    const std::vector<Note> heard = Notes(loud, loud_onset, SamplesAtMs(3000));
    const std::vector<Note> written = Notes(wav, wav_onset, SamplesAtMs(3000));
    ASSERT_GE(written.size(), 3u);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_NEAR(written[0].hz, 1193182.0 / (1193182 / 878), 0.05);
    EXPECT_NEAR(written[1].hz, 1193182.0 / (1193182 / 698), 0.05);
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE("note " + std::to_string(n + 1));
        EXPECT_NEAR(heard[n].hz, written[n].hz, 0.1);
        const double heard_ms = static_cast<double>(heard[n].end - heard[n].begin) / 48.0;
        const double written_ms = static_cast<double>(written[n].end - written[n].begin) / 48.0;
        // A change of tone reaches the device at its next buffer (about 11 ms).
        EXPECT_NEAR(heard_ms, written_ms, 25.0);
        EXPECT_NEAR(static_cast<double>(heard[n].begin), static_cast<double>(written[n].begin),
                    static_cast<double>(SamplesAtMs(25)));
    }

    // No gap: wherever the WAV sounds a tone, 30 ms either side included (a
    // change of tone may be heard a buffer late), every 5 ms of what was
    // heard holds at least half the WAV's level there.
    const std::size_t step = SamplesAtMs(5);
    const std::size_t margin = 6;
    std::vector<double> written_level;
    std::vector<double> heard_level;
    for (std::size_t at = 0; at + step <= span; at += step) {
        written_level.push_back(Rms(wav, wav_onset + at, wav_onset + at + step));
        heard_level.push_back(Rms(loud, loud_onset + at, loud_onset + at + step));
    }
    std::size_t checked = 0;
    std::vector<std::string> gaps;
    for (std::size_t k = margin; k + margin < written_level.size(); ++k) {
        const auto around = written_level.begin() + static_cast<std::ptrdiff_t>(k - margin);
        const double least = *std::min_element(around, around + 2 * margin + 1);
        if (least < 0.05) {
            continue;
        }
        ++checked;
        if (heard_level[k] < 0.5 * written_level[k] && gaps.size() < 10) {
            gaps.push_back(std::to_string(k * 5) + " ms: " + std::to_string(heard_level[k]) +
                           " where the WAV has " + std::to_string(written_level[k]));
        }
    }
    EXPECT_GT(checked, written_level.size() * 3 / 4) << "the WAV is mostly silent";
    EXPECT_TRUE(gaps.empty()) << ::testing::PrintToString(gaps);

    // The level: full volume is the synthesiser's, as the WAV has it; a
    // quarter of the volume is 1/16 of it (-24.1 dB).
    const std::size_t first_begin = written[0].begin + SamplesAtMs(20);
    const std::size_t first_end = written[0].end - SamplesAtMs(20);
    ASSERT_GT(first_end, first_begin);
    const double hz = written[0].hz;
    const double written_first =
        ComponentLevel(wav, wav_onset + first_begin, wav_onset + first_end, hz);
    const double loud_first =
        ComponentLevel(loud, loud_onset + first_begin, loud_onset + first_end, hz);
    const double quiet_first =
        ComponentLevel(quiet, quiet_onset + first_begin, quiet_onset + first_end, hz);
    EXPECT_NEAR(Decibels(loud_first / written_first), 0.0, 0.2);
    EXPECT_NEAR(Decibels(quiet_first / loud_first), Decibels(1.0 / 16), 0.5);
}

std::size_t LastLoud(const std::vector<float>& samples)
{
    const auto loud = std::find_if(samples.rbegin(), samples.rend(),
                                   [](float sample) { return std::fabs(sample) > 0.002f; });
    return static_cast<std::size_t>(samples.rend() - loud);
}

// A clip watched: what is heard is the clip's sound and nothing of the show
// before it, from the tone sounding at its first frame, for its length; then
// the run ends by itself.
TEST_F(PulseAudio, AWatchedClipSoundsFromItsFirstFrameForItsLength)
{
    const fs::path& dir = dir_;
    SoundServer& server = *server_;
    std::vector<float> heard;
    {
        Recorder recorder(server, dir / "clip.raw");
        ASSERT_TRUE(recorder.WaitForSilence()) << "parec did not record";
        // Frames 2365-2464, two seconds: the clip begins in a note of
        // 522 Hz that started at frame 2332 and rings on to frame 2439,
        // restated by nothing before frame 2431.
        std::vector<std::string> environment = server.Environment();
        environment.emplace_back("SDL_AUDIODRIVER=pulseaudio");
        const std::unique_ptr<testing::Child> show = Start(
            {TEXTDEMO_BINARY, "--record", (dir / "clip.cast").string(), "--delay", "200", "--seed",
             "1", "--volume", "100", "--clip", "2365-2464", "--wav", (dir / "clip.wav").string()},
            dir / "show.log", environment);
        ASSERT_TRUE(show->Started());
        const std::optional<int> status = show->WaitFor(10s);
        EXPECT_TRUE(status.has_value()) << "the clip did not end by itself";
        EXPECT_EQ(testing::ShellStatus(status ? *status : show->Stop(SIGKILL)), 0);
        heard = recorder.Stop();
    }
    EXPECT_EQ(testing::ReadText(dir / "show.log"), "");
    const std::vector<float> wav = testing::Pcm16Samples(testing::ReadBytes(dir / "clip.wav"), 44);

    // The WAV of the same run is the clip's two seconds on the real clock
    // (a busy machine draws its frames later), sounding from its start.
    EXPECT_GE(wav.size(), SamplesAtMs(1990));
    EXPECT_LE(wav.size(), SamplesAtMs(2200));
    const std::size_t wav_onset = Onset(wav);
    ASSERT_LT(wav_onset, SamplesAtMs(2)) << "the clip's file does not begin with its tone";
    const std::size_t onset = Onset(heard);
    ASSERT_LT(onset, heard.size()) << "nothing was heard";
    ASSERT_GT(onset, SamplesAtMs(250)) << "the clip started before the recording";

    // Heard: the same notes as the file, the first the one ringing at the
    // clip's first frame, heard from there; the sound lasting as long.
    const std::vector<Note> written = Notes(wav, wav_onset, SamplesAtMs(2000));
    const std::vector<Note> played = Notes(heard, onset, SamplesAtMs(2000));
    ASSERT_GE(written.size(), 2u);
    ASSERT_GE(played.size(), 2u);
    EXPECT_NEAR(written[0].hz, 1193182.0 / (1193182 / 522), 0.05);
    EXPECT_GT(written[0].end - written[0].begin, SamplesAtMs(1400));
    // The second note lasts 180 ms, and its run of windows may take in up to
    // 5 ms of the note after it, more or less as the two sides' notes fall on
    // the windows: its pitch is measured to a few tenths of a hertz, where a
    // semitone here is over 30 Hz.
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE("note " + std::to_string(n + 1));
        EXPECT_NEAR(played[n].hz, written[n].hz, n == 0 ? 0.1 : 0.5);
        EXPECT_NEAR(static_cast<double>(played[n].end - played[n].begin),
                    static_cast<double>(written[n].end - written[n].begin),
                    static_cast<double>(SamplesAtMs(25)));
        EXPECT_NEAR(static_cast<double>(played[n].begin), static_cast<double>(written[n].begin),
                    static_cast<double>(SamplesAtMs(25)));
    }
    const double heard_ms = static_cast<double>(LastLoud(heard) - onset) / 48.0;
    const double written_ms = static_cast<double>(LastLoud(wav) - wav_onset) / 48.0;
    EXPECT_NEAR(heard_ms, written_ms, 25.0);
    EXPECT_GT(written_ms, 1900.0);
}

} // namespace
} // namespace textdemo
