#pragma once

// What a scene of the show is made of: the steps of its frames, the layer
// operations after them, its length and its tune. The schedule lists scenes
// and the show runs them, so both need the type and neither the other.

#include <array>
#include <cstdint>

#include "layers/layer.h"

namespace textdemo {

using Procedure = void (*)();

enum class LayerOperationKind : uint8_t { None, Invert, Overlay };

// An inversion of target, or an overlay of source onto target.
struct LayerOperation {
    LayerOperationKind kind = LayerOperationKind::None;
    Layer* target = nullptr;
    const Layer* source = nullptr;
};

struct Scene {
    // What the command line and the captures call the scene: a short word or
    // two, lower-case and hyphenated, for what is seen.
    const char* name = nullptr;
    Procedure before = nullptr;
    // The length: a frame count, one computed when the scene starts, or an
    // end test asked before every frame.
    int16_t frames = 0;
    int16_t (*frames_when_started)() = nullptr;
    bool (*done)() = nullptr;
    // For a length computed or tested as the scene runs, what it comes to in
    // every show, since a render's progress and a clip of scenes count the
    // frames before the show plays. 0 when it is not known ahead.
    uint32_t frames_known_ahead = 0;
    std::array<Procedure, 4> steps{};
    std::array<LayerOperation, 4> operations{};
    const Layer* output = nullptr;
    Procedure tune = nullptr;
};

} // namespace textdemo
