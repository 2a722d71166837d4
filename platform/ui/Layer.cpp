/*
 * Keeps a layer's keyed animations and answers, from the main run loop's clock, which of them are
 * still live and what value an animated property shows now. An animation counts as ended once its
 * total run time has passed, but only when removedOnCompletion is set. Every query skips ended
 * entries, and each add or remove prunes them.
 */
#include "platform/ui/Layer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"

#include <cmath>
#include <limits>

namespace ui {

namespace {

double now() { return foundation::RunLoop::main().now(); }

// Total run time: a 0.7 s animation with no repeat count gives 0.7, a repeatCount of 3 gives 2.1,
// and an infinite count never ends.
double animationTotal(const LayerAnimation& a)
{
    if (std::isinf(a.repeatCount))
        return std::numeric_limits<double>::infinity();
    return a.duration * (a.repeatCount > 0 ? a.repeatCount : 1);
}

bool hasEnded(const LayerAnimation& a, double t)
{
    return a.removedOnCompletion && t >= a.beginTime + animationTotal(a);
}

} // namespace

void Layer::addAnimation(const std::string& key, LayerAnimation animation)
{
    animation.beginTime = now();
    // Replaces any animation under the same key; the new one goes to the end of the list.
    removeAnimation(key);
    animations_.emplace_back(key, animation);
}

void Layer::removeAnimation(const std::string& key)
{
    double t = now();
    std::erase_if(animations_, [&](const auto& entry) { return entry.first == key || hasEnded(entry.second, t); });
}

void Layer::removeAllAnimations() { animations_.clear(); }

const LayerAnimation* Layer::animation(const std::string& key) const
{
    double t = now();
    for (const auto& [k, a] : animations_) {
        if (k == key && !hasEnded(a, t))
            return &a;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const
{
    double t = now();
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_) {
        if (!hasEnded(a, t))
            keys.push_back(k);
    }
    return keys;
}

std::optional<double> Layer::presentationValue(LayerAnimation::Property property) const
{
    double t = now();
    // Searches newest first, so the most recently added live animation of a property sets its
    // value.
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        const LayerAnimation& a = it->second;
        if (a.property != property || hasEnded(a, t))
            continue;
        double elapsed = t - a.beginTime;
        if (elapsed < 0)
            return a.from;
        if (a.duration <= 0 || elapsed >= animationTotal(a))
            return a.to;   // kept after its end (removedOnCompletion off)
        // Progress restarts with each repeat: going from 0 to 10 over 2 s, at 3 s in the progress
        // is 0.5 before it passes through the curve.
        double progress = std::fmod(elapsed, a.duration) / a.duration;
        return a.from + (a.to - a.from) * Animator::curve(a.linear, progress);
    }
    return std::nullopt;
}

} // namespace ui
