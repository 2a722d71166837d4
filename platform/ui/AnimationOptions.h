#pragma once

namespace ui {

// Options of block animations.
struct AnimationOptions {
    bool curveLinear = false;   // else ease in and out
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;   // else the animating view takes no touches
    bool repeat = false;
    bool autoreverse = false;
};

} // namespace ui
