/*
 * Keeps one animation record per property for each view, and one shared group for each open block.
 * View setters call record while a block from beginBlock is on the stack. commitBlock pops the
 * block and schedules the group's completion through finish. Records hold their start and end
 * values as six numbers, and presentation, hasRunningAnimations and blocksTouches read them
 * against the main run loop's clock through valueAt and curve. A group's records stay in place
 * until its completion timer fires; the timer erases them from every view the group touched, then
 * calls the completion once.
 */
#include "platform/ui/Animator.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

// Every record a block made shares this group with the block's context. total and replaced decide
// whether it completes as finished. committed stops an early replacement from completing a block
// that is still being filled. views lists the map keys that finish clears.
struct Animator::Group {
    std::function<void(bool)> completion;
    int total = 0;      // properties animated by the group
    int replaced = 0;   // of those, replaced by a newer animation before their end
    bool committed = false;
    bool completed = false;
    bool forever = false;
    double end = 0;     // run loop clock
    std::vector<const View*> views;
    std::shared_ptr<foundation::Timer> timer;
};

namespace {
double now() { return foundation::RunLoop::main().now(); }

// The y of a unit cubic Bezier (0,0) (x1,y1) (x2,y2) (1,1) at the given x.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    // The Bezier coordinate at parameter t on one axis, with the endpoints fixed at 0 and 1.
    auto at = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    // Bisection for the t whose x equals the given x; 40 halvings narrow t to within 2^-40,
    // relying on x rising steadily in t for the control points curve passes.
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x)
            lo = t;
        else
            hi = t;
    }
    return at(y1, y2, t);
}
} // namespace

Animator& Animator::shared()
{
    // Never destroyed: completions released while the process ends may
    // free views whose destructors still talk to it.
    static Animator* animator = new Animator();
    return *animator;
}

double Animator::curve(bool linear, double t)
{
    // Clamping pins out-of-range progress to the ends, and exact 0 and 1 skip the search; with
    // these control points 0.5 maps to 0.5, while about 0.27 maps to about 0.16.
    t = std::clamp(t, 0.0, 1.0);
    if (linear || t == 0 || t == 1)
        return t;
    return cubicBezier(0.42, 0, 0.58, 1, t);
}

Animator::Components Animator::pack(const std::optional<Color>& c)
{
    if (!c)
        return {0, 0, 0, 0, 1, 0};   // the fifth number marks "no colour"
    return {c->r, c->g, c->b, c->a, 0, 0};
}

double Animator::Record::end() const
{
    // A repeating record has no end; otherwise autoreverse doubles the run, so start 10 and
    // duration 0.3 end at 10.6.
    if (options.repeat)
        return std::numeric_limits<double>::infinity();
    return start + duration * (options.autoreverse ? 2 : 1);
}

void Animator::beginBlock(BlockSettings settings)
{
    auto group = std::make_shared<Group>();
    group->completion = std::move(settings.completion);
    // The completion moves into the group so that finish can run it once; the settings kept on the
    // stack carry none.
    settings.completion = nullptr;
    stack_.push_back({std::move(settings), std::move(group)});
}

Animator::BlockSettings* Animator::openBlock()
{
    return stack_.empty() ? nullptr : &stack_.back().settings;
}

void Animator::commitBlock()
{
    // A commit without a matching begin is ignored.
    if (stack_.empty())
        return;
    std::shared_ptr<Group> group = stack_.back().group;
    stack_.pop_back();
    // From here on, recordReplaced may complete the group as soon as every property has been
    // replaced.
    group->committed = true;
    // No properties (including every set made with animations disabled) completes finished on the
    // next turn, all replaced completes unfinished, and otherwise the timer waits for the latest
    // record end; a repeating group gets no timer and completes only by replacement.
    if (group->total == 0)
        finish(group, true, 0);
    else if (group->replaced == group->total)
        finish(group, false, 0);
    else if (!group->forever)
        finish(group, true, std::max(0.0, group->end - now()));
}

void Animator::finish(const std::shared_ptr<Group>& group, bool finished, double delay)
{
    // A later call invalidates the pending timer, so an end timer scheduled as finished gives way
    // to an unfinished completion when every property is replaced first.
    if (group->completed)
        return;
    if (group->timer)
        group->timer->invalidate();
    group->timer = foundation::Timer::scheduled(delay, false, [this, group, finished](foundation::Timer&) {
        if (group->completed)
            return;
        // Set before the completion runs, so calls made from inside it do nothing.
        group->completed = true;
        group->timer.reset();
        // views holds raw pointers used only as keys, so a view that was already forgotten is
        // skipped; only this group's records go, and newer ones stay.
        for (const View* view : group->views) {
            auto it = records_.find(view);
            if (it == records_.end())
                continue;
            std::erase_if(it->second, [&](const Record& r) { return r.group == group; });
            if (it->second.empty())
                records_.erase(it);
        }
        if (group->completion) {
            // Moved out so the captures are released after the one call.
            auto completion = std::move(group->completion);
            completion(finished);
        }
    });
}

void Animator::recordReplaced(const std::shared_ptr<Group>& group)
{
    // Reached only for records still running when replaced; before commit the count just
    // accumulates and commitBlock checks it.
    ++group->replaced;
    if (group->committed && group->replaced >= group->total)
        finish(group, false, 0);
}

void Animator::record(View& view, Property property, const Components& from, const Components& to)
{
    if (stack_.empty() || !enabled_) {
        // A change without animation: the view shows the new value at once.
        auto it = records_.find(&view);
        if (it == records_.end())
            return;
        std::erase_if(it->second, [&](const Record& r) { return r.property == property; });
        if (it->second.empty())
            records_.erase(it);
        return;
    }

    // Creates the view's list on first use.
    auto& list = records_[&view];
    auto existing = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.property == property; });
    double t = now();

    Context& context = stack_.back();
    Components start = from;
    if (existing != list.end()) {
        if (existing->group == context.group) {
            // The same block set it again: it still starts where it started.
            existing->to = to;
            return;
        }
        // Otherwise the new record starts from the given from value; with the option, the value
        // shown now is used when the old record still has one.
        if (context.settings.options.beginFromCurrentState) {
            if (auto current = valueAt(*existing, t))
                start = *current;
        }
        std::shared_ptr<Group> old = existing->group;
        // A record past its end no longer counts against its group.
        bool running = t < existing->end();
        list.erase(existing);
        if (running)
            recordReplaced(old);
    }

    Record record;
    record.property = property;
    record.from = start;
    record.to = to;
    if (property == Property::BackgroundColor) {
        // Fading from or to no colour keeps the other end's hue.
        if (record.from[4] != 0)
            record.from = {to[0], to[1], to[2], 0, 0, 0};
        if (record.to[4] != 0)
            record.to = {record.from[0], record.from[1], record.from[2], 0, 0, 0};
    }
    // A negative delay or duration counts as zero; a zero-duration record still joins the group,
    // but valueAt shows nothing for it.
    record.start = t + std::max(0.0, context.settings.delay);
    record.duration = std::max(0.0, context.settings.duration);
    record.options = context.settings.options;
    record.group = context.group;
    list.push_back(record);

    Group& group = *context.group;
    ++group.total;
    if (std::find(group.views.begin(), group.views.end(), &view) == group.views.end())
        group.views.push_back(&view);
    // A repeating record makes the group wait for replacement instead of an end time.
    if (record.options.repeat && record.duration > 0)
        group.forever = true;
    else
        group.end = std::max(group.end, record.end());
}

std::optional<Animator::Components> Animator::valueAt(const Record& record, double t) const
{
    // Zero duration has no in-between value, so the model value shows.
    if (record.duration <= 0)
        return std::nullopt;
    // During the delay, the start value shows.
    if (t < record.start)
        return record.from;
    double cycle = record.duration * (record.options.autoreverse ? 2 : 1);
    double elapsed = t - record.start;
    if (!record.options.repeat && elapsed >= cycle)
        return std::nullopt;
    double local = record.options.repeat ? std::fmod(elapsed, cycle) : elapsed;
    // Progress above 1 comes only from the return leg of autoreverse: with duration 1, elapsed 1.5
    // gives 1.5, mirrored to 0.5.
    double progress = local / record.duration;
    if (progress > 1)
        progress = 2 - progress;
    double e = curve(record.options.curveLinear, progress);
    Components value{};
    // All six slots are interpolated; slots a value does not use are zero at both ends.
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = record.from[i] + (record.to[i] - record.from[i]) * e;
    return value;
}

std::optional<Animator::Components> Animator::presentation(const View& view, Property property) const
{
    auto it = records_.find(&view);
    if (it == records_.end())
        return std::nullopt;
    // record keeps at most one record per property for each view, so the first match is the only
    // one.
    for (const Record& r : it->second) {
        if (r.property == property)
            return valueAt(r, now());
    }
    return std::nullopt;
}

bool Animator::hasRunningAnimations(const View& view) const
{
    auto it = records_.find(&view);
    if (it == records_.end())
        return false;
    double t = now();
    // A record still in its delay counts, since its end lies beyond its start.
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Record& r) { return r.duration > 0 && t < r.end(); });
}

bool Animator::blocksTouches(const View& view) const
{
    auto it = records_.find(&view);
    if (it == records_.end())
        return false;
    double t = now();
    return std::any_of(it->second.begin(), it->second.end(), [&](const Record& r) {
        return !r.options.allowUserInteraction && r.duration > 0 && t < r.end();
    });
}

void Animator::removeAnimations(const View& view)
{
    records_.erase(&view);
}

void Animator::forget(const View* view)
{
    // Takes a bare address so that a view being destroyed can be dropped; group view lists only
    // compare it and never dereference it.
    records_.erase(view);
}

} // namespace ui
