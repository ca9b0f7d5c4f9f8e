/*
 * Plays the show from start-up to exit. RunShow resets the tune state, calibrates DelayValue and
 * hands the scheduled scenes in order to RunScene, which repeats RunFrame until the scene's length
 * is reached. The tune ticks once per frame after the wait, so DelayValue paces music and picture
 * alike. A waiting key ends the whole show, not just the scene.
 */
#include "driver/show.h"

#include <algorithm>

#include "driver/calibration.h"
#include "driver/schedule.h"
#include "effects/loading_bar.h"
#include "layers/present.h"
#include "music/sequencer.h"
#include "platform/platform.h"

namespace textdemo {

int32_t DelayValue = 0;
int16_t SceneFrame = 0;

namespace {

void RunFrame(const Scene& scene)
{
    if (KeyWaiting()) {
        EndShow();
    }
    for (Procedure step : scene.steps) {
        if (step != nullptr) {
            step();
        }
    }
    // Array order matters: braid-fade inverts the curtain before overlaying it.
    for (const LayerOperation& operation : scene.operations) {
        switch (operation.kind) {
        case LayerOperationKind::None:
            break;
        case LayerOperationKind::Invert:
            InvertLayer(operation.target->Chars, operation.target->Colours);
            break;
        case LayerOperationKind::Overlay:
            OverlayLayer(operation.target->Chars, operation.target->Colours,
                         operation.source->Chars, operation.source->Colours);
            break;
        }
    }
    if (scene.output != nullptr) {
        PresentLayer(scene.output->Chars, scene.output->Colours);
    }
    FrameDrawn();
    DelayMs(FrameWaitMs(DelayValue));
    if (scene.tune != nullptr) {
        scene.tune();
    }
    FrameEnded();
}

} // namespace

uint16_t FrameWaitMs(int32_t delay_value)
{
    // Clamped before narrowing: 250 gives 25, negatives give 0, and 700000 gives 65535, where a
    // bare cast would wrap 70000 to 4464.
    return static_cast<uint16_t>(std::clamp<int32_t>(delay_value / 10, 0, UINT16_MAX));
}

void RunScene(const Scene& scene)
{
    SceneStarted();
    if (scene.before != nullptr) {
        scene.before();
    }
    if (scene.done != nullptr) {
        SceneFrame = 0;
        // Tested before each frame, so a scene already done plays none.
        while (!scene.done()) {
            ++SceneFrame;
            RunFrame(scene);
        }
        return;
    }
    // Read once, after the scene's own set-up has run.
    int16_t frames = scene.frames_when_started ? scene.frames_when_started() : scene.frames;
    SceneFrame = 1;
    for (;;) {
        RunFrame(scene);
        if (SceneFrame >= frames) {
            return;
        }
        ++SceneFrame;
    }
}

void RunShow()
{
    StartPlatform();
    SeedRandomFromClock();
    SpeakerOff();
    // Must precede the first scene, whose length is computed from this speed.
    TuneASpeed = kTuneASpeedAtStart;
    TuneBSpeed = kTuneBSpeedAtStart;
    TimerStart();
    MusicCounter = 0;
    PitchToggle = 0;
    // The opening scene's only action before its loop runs here, ahead of the
    // calibration, so the box is already drawn when the first frame comes.
    LoadingBarInit();
    FrameCountdown = kCountdownStart;
    DelayValue = CalibrateDelay();
    for (const Scene& scene : Schedule()) {
        RunScene(scene);
    }
    EndShow();
}

void EndShow()
{
    ConsoleClear();
    SpeakerOff();
    ExitProgram(0);
}

} // namespace textdemo
