/*
 * Defines the shared layers; they start as zeros, which OverlayLayer does not treat as
 * transparent.
 */
#include "layers/system_layers.h"

namespace textdemo {

Layer LoadingBarLayer;
Layer CaptionLayer;
Layer CompositeLayer;
Layer RoadLayer;
Layer BraidLayer;
Layer CurtainLayer;
Layer PongLayer;
Layer PentagramLayer;
Layer SineBarsLayer;
Layer CreditsLayer;

} // namespace textdemo
