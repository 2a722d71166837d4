#pragma once

#include <memory>
#include <utility>

namespace foundation {

// Shared objects made in two phases (views, view controllers, gesture
// recognisers, ...) keep their constructors protected, so that nothing can
// make one and skip the second phase. Their factories (`ui::create`,
// `ui::makeController`, a class's own `create`) construct through
// `construct<T>(args...)`, which reaches the protected constructor through
// this final subclass, and then run the init phase. Only factories call it.
template <class T>
class Constructed final : public T {
public:
    template <class... Args>
    explicit Constructed(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
};

template <class T, class... Args>
std::shared_ptr<T> construct(Args&&... args)
{
    return std::make_shared<Constructed<T>>(std::forward<Args>(args)...);
}

} // namespace foundation
