#pragma once

// The show's spine: start-up, the frame cycle that runs a scene, and the end.

#include <cstdint>

#include "driver/scene.h"

namespace textdemo {

// The wait of every frame is (delay value div 10) ms.
extern int32_t DelayValue;
extern int16_t SceneFrame;

[[noreturn]] void RunShow();
[[noreturn]] void EndShow();

// Runs one scene; returns when its length is reached.
void RunScene(const Scene& scene);

// (delay value div 10) ms, held to what the millisecond delay can take.
uint16_t FrameWaitMs(int32_t delay_value);

} // namespace textdemo
