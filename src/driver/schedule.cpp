#include "driver/schedule.h"

#include <algorithm>
#include <stdexcept>

#include "effects/braid.h"
#include "effects/caption.h"
#include "effects/credits.h"
#include "effects/curtain.h"
#include "effects/loading_bar.h"
#include "effects/pentagram.h"
#include "effects/plasma.h"
#include "effects/pong.h"
#include "effects/road.h"
#include "effects/sine_bars.h"
#include "layers/system_layers.h"
#include "music/sequencer.h"
#include "music/tunes.h"
#include "platform/platform.h"

namespace textdemo {

namespace {

using Kind = LayerOperationKind;

// Inverting works on the target in place, so the source stays null.
constexpr LayerOperation Invert(Layer& layer)
{
    return {Kind::Invert, &layer, nullptr};
}

// The arguments read source first, but LayerOperation stores the target first; swapping the two
// pointers would draw into the wrong layer.
constexpr LayerOperation Overlay(const Layer& source, Layer& target)
{
    return {Kind::Overlay, &target, &source};
}

void StartCaption1()
{
    CaptionInit("accessorized high level multimedia optimum quirler enabled performance three d "
                "featuring demo engine featuring some demo engine intro teil",
                12, 4, 5);
}

// Runs once as the tune changes from TickTuneA to TickTuneB. The scene has no output layer, so no
// frame presents anything over this text and it stays until ClearConsole runs.
void StartPartTwo()
{
    ResetTune();
    ConsoleClear();
    ConsoleWriteLine();
    ConsoleWrite("                              Are you ready for Part .II. ?");
    ConsoleWriteLine();
}

void ClearConsole()
{
    ConsoleClear();
}

void StartCaption2()
{
    CaptionInit("ultra modern multiplayer gaming experience for singles   now with boese zeichen",
                1, 12, 3);
}

void StartCaption3()
{
    CaptionInit("one moment    loading and precalc", 15, 7, 0);
}

// The only place that calls PongInit: scenes 11 to 13 step the same game on, so it has to be set
// up here.
void StartPong()
{
    ConsoleClear();
    CurtainInit();
    PongInit();
}

void StartCaption4()
{
    CaptionInit("watch these nice vertex labels faking malstrudel demos", 4, 1, 2);
}

// Scene 15 calls only CurtainInit, so the plasma, braid and caption set up here carry on through
// it.
void StartBraid()
{
    ResetTune();
    PlasmaInit();
    BraidInit("wenn sie das lesen, haben sie brix verstanden als er sagte, dass es in der "
              "textmode compo ein sizelimit gibt",
              "vote for us - vote for us - vote for us - vote NOT for us - vote for moorfest - "
              "vote for deine mutter");
    CaptionInit("haetten wir gerade ascii-pr0n da, dann wuerden wir hier welchen zeigen", 16, 15,
                1);
}

// CreditsInit has to run here because RunScene calls CreditsDone before the first frame, not after
// it.
void StartCredits()
{
    ResetTune();
    SineBarsInit();
    CreditsInit();
}

// Scene 1 lasts exactly one pass of the first tune, at the speed the tune
// has when the scene starts; nothing changes it before the opening ends.
int16_t OnePassOfTuneA()
{
    return static_cast<int16_t>(TuneASpeed * kTuneARows);
}
inline constexpr uint32_t kOpeningFrames = uint32_t{kTuneASpeedAtStart} * kTuneARows;

// The credits' clock after CreditsInit, and where CreditsDone holds: one
// step a frame between them.
inline constexpr int32_t kCreditsClockAtStart = -25;
inline constexpr int32_t kCreditsClockAtEnd = 3000;
inline constexpr uint32_t kCreditsFrames = kCreditsClockAtEnd - kCreditsClockAtStart;

// clang-format off
// Laid out by hand: the formatter aligns an array of structures by spreading
// each entry over one line of some 200 columns. Here every scene takes the
// same lines: its name, what runs before its loop and its length; the steps
// of each frame; the layer operations (when there are any), the presented
// layer and the tune.
const Scene kSchedule[] = {
    // 1: the loading bar; its init ran at start-up, before the calibration.
    {.name = "loading-bar",                                 .frames_when_started = OnePassOfTuneA,
                                                            .frames_known_ahead = kOpeningFrames,
     .steps = {LoadingBarStep},
     .output = &LoadingBarLayer,                            .tune = TickTuneA},
    // 2
    {.name = "intro-scroller",     .before = StartCaption1, .frames = 460,
     .steps = {CaptionStep},
     .output = &CaptionLayer,                               .tune = TickTuneA},
    // 3: the plasma seen only through the letters of the caption.
    {.name = "plasma-letters",     .before = PlasmaInit,    .frames = 730,
     .steps = {CaptionStep, PlasmaStep},
     .operations = {Invert(CaptionLayer), Overlay(CaptionLayer, CompositeLayer)},
     .output = &CompositeLayer,                             .tune = TickTuneA},
    // 4
    {.name = "plasma",                                      .frames = 560,
     .steps = {PlasmaStep},
     .output = &CompositeLayer,                             .tune = TickTuneA},
    // 5
    {.name = "plasma-road",        .before = RoadInit,      .frames = 550,
     .steps = {PlasmaStep, RoadStep},
     .operations = {Overlay(RoadLayer, CompositeLayer)},
     .output = &CompositeLayer,                             .tune = TickTuneA},
    // 6 and 7: console text only, while the second tune plays.
    {.name = "part-two",           .before = StartPartTwo,  .frames = 120,
                                                            .tune = TickTuneB},
    {.name = "blank",              .before = ClearConsole,  .frames = 150,
                                                            .tune = TickTuneB},
    // 8
    {.name = "gaming-scroller",    .before = StartCaption2, .frames = 930,
     .steps = {CaptionStep},
     .output = &CaptionLayer,                               .tune = TickTuneB},
    // 9
    {.name = "precalc-scroller",   .before = StartCaption3, .frames = 520,
     .steps = {CaptionStep},
     .output = &CaptionLayer,                               .tune = TickTuneB},
    // 10
    {.name = "curtain",            .before = StartPong,     .frames = 251,
     .steps = {CurtainStep, PongStep},
     .operations = {Overlay(CurtainLayer, PongLayer)},
     .output = &PongLayer,                                  .tune = TickTuneB},
    // 11
    {.name = "pong",                                        .frames = 400,
     .steps = {PongStep},
     .output = &PongLayer,                                  .tune = TickTuneB},
    // 12
    {.name = "pentagram",          .before = PentagramInit, .frames = 370,
     .steps = {PentagramStep, PongStep},
     .operations = {Overlay(PentagramLayer, PongLayer)},
     .output = &PongLayer,                                  .tune = TickTuneB},
    // 13: the pentagram under the game, both over the caption.
    {.name = "pentagram-scroller", .before = StartCaption4, .frames = 500,
     .steps = {PentagramStep, CaptionStep, PongStep},
     .operations = {Overlay(PentagramLayer, CaptionLayer), Overlay(PongLayer, CaptionLayer)},
     .output = &CaptionLayer,                               .tune = TickTuneB},
    // 14
    {.name = "braid",              .before = StartBraid,    .frames = 600,
     .steps = {CaptionStep, BraidStep, PlasmaStep},
     .operations = {Overlay(CaptionLayer, CompositeLayer), Overlay(BraidLayer, CompositeLayer)},
     .output = &CompositeLayer,                             .tune = TickTuneB},
    // 15: the inverted curtain, overlaid last, fades everything to black.
    {.name = "braid-fade",         .before = CurtainInit,   .frames = 250,
     .steps = {CaptionStep, BraidStep, PlasmaStep, CurtainStep},
     .operations = {Invert(CurtainLayer),               Overlay(CaptionLayer, CompositeLayer),
                    Overlay(BraidLayer, CompositeLayer), Overlay(CurtainLayer, CompositeLayer)},
     .output = &CompositeLayer,                             .tune = TickTuneB},
    // 16: runs until the credits have passed.
    {.name = "credits",            .before = StartCredits,  .done = CreditsDone,
                                                            .frames_known_ahead = kCreditsFrames,
     .steps = {SineBarsStep, CreditsStep},
     .operations = {Overlay(CreditsLayer, SineBarsLayer)},
     .output = &SineBarsLayer,                              .tune = TickTuneA},
};
// clang-format on

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Scene> Schedule()
{
    return kSchedule;
}

uint32_t SceneFrameCount(const Scene& scene)
{
    if (scene.frames_known_ahead != 0) {
        return scene.frames_known_ahead;
    }
    if (scene.frames_when_started != nullptr || scene.done != nullptr) {
        throw std::logic_error("a scene whose length is known only as it runs");
    }
    // A scene plays its first frame before it looks at its count.
    return static_cast<uint32_t>(std::max<int16_t>(scene.frames, 1));
}

uint32_t ShowFrameCount()
{
    // Scenes 2 to 15 add up to 6391 frames and the credits bring 3025, which makes 9416 plus the
    // opening's pass of the first tune.
    uint32_t frames = 0;
    for (const Scene& scene : kSchedule) {
        frames += SceneFrameCount(scene);
    }
    return frames;
}

} // namespace textdemo
