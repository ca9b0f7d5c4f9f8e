#pragma once

#include <cstdint>
#include <span>

#include "driver/show.h"

namespace textdemo {

// The scenes of the show, in the order they play.
std::span<const Scene> Schedule();

// The frames a scene of the schedule plays when no key cuts it short. A
// length computed when the scene starts, or reached by an end test, is the
// one the show always gives it: the opening's pass of the first tune at the
// speed the start-up sets, and the credits' clock from its start to its end.
// Throws std::logic_error for a scene whose length is of another kind, until
// it is taught here.
uint32_t SceneFrameCount(const Scene& scene);

// The frames of a whole show, counted from the schedule.
uint32_t ShowFrameCount();

} // namespace textdemo
