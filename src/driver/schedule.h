#pragma once

#include <span>

#include "driver/show.h"

namespace textdemo {

// The scenes of the show, in the order they play.
std::span<const Scene> Schedule();

} // namespace textdemo
