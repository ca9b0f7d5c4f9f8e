#pragma once

// The ten layers of the show, global for the whole run. Each belongs to one
// effect; the plasma's own layer doubles as the composite layer onto which
// the plasma scenes overlay the others.

#include "layers/layer.h"

namespace textdemo {

extern Layer LoadingBarLayer;
extern Layer CaptionLayer;
extern Layer CompositeLayer;
extern Layer RoadLayer;
extern Layer BraidLayer;
extern Layer CurtainLayer;
extern Layer PongLayer;
extern Layer PentagramLayer;
extern Layer SineBarsLayer;
extern Layer CreditsLayer;

} // namespace textdemo
