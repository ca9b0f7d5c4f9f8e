#pragma once

#include <cstdint>
#include <span>

#include "driver/scene.h"

namespace textdemo {

// The scenes of the show, in the order they play.
std::span<const Scene> Schedule();

// The frames a scene of the schedule plays when no key cuts it short: its
// count, or for a length computed or tested as it runs, the one its entry
// says that comes to. Throws std::logic_error for a scene whose length is
// known only as it runs.
uint32_t SceneFrameCount(const Scene& scene);

// The frames of a whole show, counted from the schedule.
uint32_t ShowFrameCount();

} // namespace textdemo
