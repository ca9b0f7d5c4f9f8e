#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/capture.h"
#include "platform/clip.h"
#include "platform/delay_entry.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/signals.h"
#include "platform/watched_clip.h"

namespace textdemo {

namespace {

struct PlatformState {
    PlatformOptions options;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Screen> screen;
    std::vector<std::unique_ptr<ToneSink>> tone_sinks;
    // In the order they were opened: the dumps first.
    std::vector<std::unique_ptr<CaptureSink>> captures;
    std::shared_ptr<ClipWindow> clip;
    // Set when the clip is watched rather than only captured.
    std::unique_ptr<WatchedClip> watch;
    std::optional<std::string> scripted_entry;
    std::mt19937 random;
    uint32_t seed = 0;
    std::optional<int32_t> delay_value;
    uint16_t tone_hz = 0;
    uint32_t key_polls = 0;
    std::optional<EndReason> end;
    // A capture or a sound file failed and was closed during the run: it
    // ends with status 1, whatever else went well.
    bool lost = false;
    bool ending = false;
    bool closed = false;
    std::vector<std::string> exit_notes;
};

// Read by captures from any thread as they finish.
std::atomic<bool> SayWhatIsHeld{false};
bool SettingUp = false;

std::unique_ptr<PlatformState> CurrentState = std::make_unique<PlatformState>();

PlatformState& State()
{
    return *CurrentState;
}

// Seam calls before any configuration (a unit test that only draws, say) get
// the headless machine.
PlatformState& Configured()
{
    if (!State().clock) {
        PlatformOptions headless;
        headless.headless.on = true;
        InstallPlatform(headless, MakeVirtualClock(RealTimeOfDayUs()), MakeHeadlessScreen(0));
    }
    return State();
}

inline constexpr int kOutputLostStatus = 1;
inline constexpr int kTerminalGoneStatus = 128 + SIGHUP;
inline constexpr int kInterruptedStatus = 128 + SIGINT;

// The one end of a run that the show itself did not end: every backend has
// returned, and the shut-down runs from here.
[[noreturn]] void EndRun(int status)
{
    State().ending = true;
    ExitProgram(status);
}

// `nothing_typed`: a headless run whose input ended before any entry, most
// often one that was given no input at all; the line after the error says
// how to give the value.
[[noreturn]] void InvalidNumericFormat(bool nothing_typed = false)
{
    ConsolePutText(kError106);
    ConsolePutText("\r\n");
    NoteAtExit(kError106);
    if (nothing_typed) {
        NoteAtExit("textdemo: no delay value was given: add --delay 200 (or give one on "
                   "standard input)");
    }
    EndRun(kInvalidEntryStatus);
}

// Ends the run if a backend asked for it or a terminating signal arrived.
// Every seam call runs it once its backends have returned, so the show's
// next poll, wait, read or capture point is where the run ends.
void EndIfRequested()
{
    PlatformState& state = State();
    if (state.ending || state.closed) {
        return;
    }
    // After a signal the terminal and the speaker are put back and the
    // process ends by that same signal.
    if (int signal = PendingSignal(); signal != 0) {
        EndRun(128 + signal);
    }
    if (!state.end) {
        return;
    }
    state.ending = true;
    switch (*state.end) {
    case EndReason::WindowClosed:
    case EndReason::ClipOver:
        // As a key ends the show: the console cleared, the speaker silent.
        ConsoleClearScreen();
        SpeakerOff();
        EndRun(0);
    case EndReason::OutputLost:
        // The message waits on stderr until the user's screen is given back;
        // the shut-down silences the speaker.
        ConsoleClearScreen();
        EndRun(kOutputLostStatus);
    case EndReason::TerminalGone:
        EndRun(kTerminalGoneStatus);
    case EndReason::DisplayGone:
        // Output lost, as for a capture: every capture is still finished.
        NoteAtExit("textdemo: the display went away");
        ConsoleClearScreen();
        EndRun(kOutputLostStatus);
    case EndReason::Interrupted:
        EndRun(kInterruptedStatus);
    }
    EndRun(kOutputLostStatus);
}

// A capture that fails (its message has said why) is closed at once as it
// stands, so that what it kept is a valid file; the others go on to the end
// of the run, which ends with status 1.
void DropCapture(PlatformState& state, std::size_t index, uint64_t now_us)
{
    std::unique_ptr<CaptureSink> failed = std::move(state.captures[index]);
    state.captures.erase(state.captures.begin() + static_cast<std::ptrdiff_t>(index));
    failed->Close(now_us);
    state.lost = true;
}

void DropFailedToneSinks(PlatformState& state, uint64_t now_us)
{
    for (std::size_t i = 0; i < state.tone_sinks.size();) {
        if (state.tone_sinks[i]->Ok()) {
            ++i;
            continue;
        }
        std::unique_ptr<ToneSink> failed = std::move(state.tone_sinks[i]);
        state.tone_sinks.erase(state.tone_sinks.begin() + static_cast<std::ptrdiff_t>(i));
        failed->SetTone(0, now_us);
        failed->Close(now_us);
        state.lost = true;
    }
}

bool Skipping(const PlatformState& state)
{
    return state.watch && state.watch->Skipping();
}

// The screen brought up to date with the machine; a screen that lost its
// output ends the run here. What the show writes to the console while a
// watched clip is skipped is never seen.
void ShowScreen(PlatformState& state)
{
    if (!Skipping(state)) {
        state.screen->Show(Machine, state.clock->ElapsedUs());
    }
    EndIfRequested();
}

// Every listener of the speaker told of a tone, but a live one only of what
// a watched clip lets be heard.
void TellToneSinks(PlatformState& state, uint16_t frequency_hz, uint64_t now_us, bool live_only)
{
    for (auto& sink : state.tone_sinks) {
        if (sink->Live() ? !Skipping(state) : !live_only) {
            sink->SetTone(frequency_hz, now_us);
        }
    }
    DropFailedToneSinks(state, now_us);
}

// Closes every backend once; returns the exit status, made non-zero when a
// capture lost output on an otherwise successful run.
int ShutDown(int code)
{
    PlatformState& state = State();
    if (state.closed) {
        return code;
    }
    state.closed = true;
    if (PendingSignal() != 0) {
        SayWhatCapturesHold();
    }
    NoteFinishing();
    bool ok = true;
    uint64_t now_us = state.clock ? state.clock->ElapsedUs() : 0;
    for (auto& sink : state.tone_sinks) {
        sink->SetTone(0, now_us);
        ok = sink->Close(now_us) && ok;
    }
    if (state.screen) {
        ok = state.screen->Close(Machine) && ok;
    }
    // The quick captures first, then those that take time: a repeated
    // signal's grace that runs out cuts only those, and the line each left
    // says so.
    for (const bool slow : {false, true}) {
        for (auto& capture : state.captures) {
            const std::string note = capture->UnfinishedNote();
            if (note.empty() == slow) {
                continue;
            }
            SetUnfinishedNote(note);
            ok = capture->Close(now_us) && ok;
            SetUnfinishedNote("");
        }
    }
    for (const std::string& note : state.exit_notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    std::fflush(stderr);
    NoteFinished();
    return (code == 0 && (!ok || state.lost)) ? 1 : code;
}

} // namespace

void SayWhatCapturesHold(bool say)
{
    SayWhatIsHeld.store(say);
}

bool SayingWhatCapturesHold()
{
    return SayWhatIsHeld.load();
}

void DropPlatform()
{
    CurrentState = std::make_unique<PlatformState>();
}

void SetUpCaptures(bool setting_up)
{
    SettingUp = setting_up;
}

bool SettingUpCaptures()
{
    return SettingUp;
}

int InstallPlatform(const PlatformOptions& options, std::unique_ptr<Clock> clock,
                    std::unique_ptr<Screen> screen)
{
    CurrentState = std::make_unique<PlatformState>();
    PlatformState& state = State();
    state.options = options;
    state.scripted_entry = options.show.delay_entry;
    SayWhatCapturesHold(false);
    state.clock = std::move(clock);
    state.screen = std::move(screen);
    ResetMachine();
    if (!options.dumps.frames_path.empty()) {
        std::unique_ptr<CaptureSink> frames = MakeFrameDumpSink(options.dumps.frames_path);
        if (!frames) {
            return 1;
        }
        AddCaptureSink(std::move(frames));
    }
    if (!options.dumps.speaker_log_path.empty()) {
        std::unique_ptr<CaptureSink> log = MakeSpeakerLogSink(options.dumps.speaker_log_path);
        if (!log) {
            return 1;
        }
        AddCaptureSink(std::move(log));
    }
    return 0;
}

void AddCaptureSink(std::unique_ptr<CaptureSink> sink)
{
    State().captures.push_back(std::move(sink));
}

void SetCaptureClip(std::shared_ptr<ClipWindow> window)
{
    State().clip = std::move(window);
}

void WatchClip(SkippingClock& clock)
{
    PlatformState& state = State();
    state.watch = std::make_unique<WatchedClip>(state.clip, clock);
}

void AddToneSink(std::unique_ptr<ToneSink> sink)
{
    State().tone_sinks.push_back(std::move(sink));
}

void NoteAtExit(std::string line)
{
    State().exit_notes.push_back(std::move(line));
}

void RequestEnd(EndReason reason)
{
    PlatformState& state = State();
    if (!state.end) {
        state.end = reason;
    }
}

bool EndRequested()
{
    return State().end.has_value() || PendingSignal() != 0;
}

uint64_t PlatformElapsedUs()
{
    return Configured().clock->ElapsedUs();
}

uint32_t RunSeed()
{
    return State().seed;
}

std::optional<int32_t> EnteredDelay()
{
    return State().delay_value;
}

uint16_t CurrentToneHz()
{
    return State().tone_hz;
}

void StartPlatform()
{
    Configured().screen->Open(Machine);
    EndIfRequested();
}

void CopyToVideoMemory(const uint8_t* bytes, std::size_t count)
{
    Configured();
    std::memcpy(Machine.video.data(), bytes, std::min(count, kVideoBytes));
}

void HideCursor()
{
    // Shown by the frame's wait, which follows at once.
    Configured();
    Machine.cursor_visible = false;
}

// Console output shows at once, as on the machine: the calibration's first
// figure stays in view while the benchmark runs.
void ConsoleClear()
{
    PlatformState& state = Configured();
    ConsoleClearScreen();
    ShowScreen(state);
}

void ConsoleGoto(int16_t column, int16_t row)
{
    Configured();
    ConsoleMoveCursor(column, row);
}

void ConsoleWrite(std::string_view text)
{
    PlatformState& state = Configured();
    ConsolePutText(text);
    ShowScreen(state);
}

void ConsoleWriteInt(int32_t value)
{
    ConsoleWrite(std::to_string(value));
}

void ConsoleWriteLine()
{
    ConsoleWrite("\r\n");
}

int32_t ConsoleReadInt32()
{
    PlatformState& state = Configured();
    for (;;) {
        ShowScreen(state);
        std::optional<std::string> line;
        if (state.scripted_entry) {
            line = std::move(state.scripted_entry);
            state.scripted_entry.reset();
            ConsolePutText(*line);
            ConsolePutText("\r\n");
        } else {
            line = state.screen->ReadLine(*state.clock, Machine);
        }
        // A signal, a closed window or a terminal gone breaks the read.
        EndIfRequested();
        if (!line) {
            InvalidNumericFormat(state.options.headless.on && HeadlessInputEnded());
        }
        // An empty line is skipped, as the console's read of a number skips
        // line ends while it waits for the first digit.
        DelayEntry entry = ParseDelayEntry(*line);
        if (entry.kind == EntryKind::Number) {
            state.delay_value = entry.value;
            ShowScreen(state);
            return entry.value;
        }
        if (entry.kind == EntryKind::Invalid) {
            InvalidNumericFormat();
        }
    }
}

bool KeyWaiting()
{
    PlatformState& state = Configured();
    ++state.key_polls;
    if (state.watch) {
        state.watch->KeyPolled();
    }
    ServiceSignals();
    EndIfRequested();
    const bool waiting = state.screen->KeyWaiting(state.key_polls);
    EndIfRequested();
    return waiting;
}

void DelayMs(uint16_t ms)
{
    PlatformState& state = Configured();
    const uint64_t deadline_us = state.clock->ElapsedUs() + uint64_t{ms} * 1000;
    // A skipped frame is not shown: its wait only moves the clock on.
    if (Skipping(state)) {
        state.clock->SleepUntil(deadline_us);
    } else {
        state.screen->Wait(*state.clock, deadline_us, Machine);
    }
    EndIfRequested();
}

uint32_t BiosTickCount()
{
    return BiosTicksAt(Configured().clock->TimeOfDayUs());
}

void SpeakerTone(uint16_t frequency_hz)
{
    PlatformState& state = Configured();
    state.tone_hz = frequency_hz;
    uint64_t now_us = state.clock->ElapsedUs();
    TellToneSinks(state, frequency_hz, now_us, false);
    for (auto& capture : state.captures) {
        capture->ToneChanged(frequency_hz, now_us);
    }
    EndIfRequested();
}

void SpeakerOff()
{
    SpeakerTone(0);
}

void SeedRandomFromClock()
{
    PlatformState& state = Configured();
    state.seed =
        state.options.show.seed.value_or(static_cast<uint32_t>(state.clock->TimeOfDayUs()));
    state.random.seed(state.seed);
}

int32_t RandomBelow(int32_t n)
{
    return DrawBelow(Configured().random, n);
}

void ExitProgram(int code)
{
    int status = ShutDown(code);
    // A terminating signal ends the process by that signal, once everything
    // has been put back; also one that came while a run that had ended
    // well was finishing its files (a render's last stretches, which it
    // then leaves out): the run was stopped, not finished.
    if (int signal = PendingSignal(); signal != 0 && (status == 128 + signal || status == 0)) {
        EndBySignal(signal);
    }
    throw ProgramExit{status};
}

void FrameDrawn()
{
    PlatformState& state = Configured();
    uint64_t now_us = state.clock->ElapsedUs();
    if (state.clip) {
        state.clip->FrameDrawn(now_us);
    }
    // The clip begins with the tone that sounds at its first frame, which
    // was set while nothing was heard.
    if (state.watch && state.watch->FrameDrawn()) {
        TellToneSinks(state, state.tone_hz, now_us, true);
    }
    for (std::size_t i = 0; i < state.captures.size();) {
        if (state.captures[i]->FrameDrawn(Machine.video.data(), now_us)) {
            ++i;
        } else {
            DropCapture(state, i, now_us);
        }
    }
    for (auto& sink : state.tone_sinks) {
        sink->FrameDrawn();
    }
    DropFailedToneSinks(state, now_us);
    EndIfRequested();
}

void SceneStarted()
{
    PlatformState& state = Configured();
    uint64_t now_us = state.clock->ElapsedUs();
    for (auto& capture : state.captures) {
        capture->SceneStarted(now_us);
    }
}

void FrameEnded()
{
    PlatformState& state = Configured();
    uint64_t now_us = state.clock->ElapsedUs();
    for (std::size_t i = 0; i < state.captures.size();) {
        if (state.captures[i]->FrameEnded(state.tone_hz, now_us)) {
            ++i;
        } else {
            DropCapture(state, i, now_us);
        }
    }
    // Its tune tick done and captured, the clip's last frame ends the run.
    if (state.watch && state.watch->FrameEnded(now_us)) {
        RequestEnd(EndReason::ClipOver);
    }
    EndIfRequested();
}

} // namespace textdemo
