#pragma once

namespace ui {

// Options of block animations.
struct AnimationOptions {
    bool curveLinear = false;   // else ease in and out
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;
    bool repeat = false;
    bool autoreverse = false;
};

} // namespace ui
