#pragma once

#include <cassert>
#include <memory>
#include <type_traits>

namespace foundation {

// `std::enable_shared_from_this` for a class hierarchy, with the receiver as
// a pointer of its own type: inside a subclass's member, `weakSelf<X>()` is
// the weak pointer a callback holds and `sharedSelf<X>()` keeps the object
// alive. T must be the receiver's class or a base of it.
template <class Base>
class SharedSelf : public std::enable_shared_from_this<Base> {
public:
    template <class T = Base>
    std::shared_ptr<T> sharedSelf()
    {
        return cast<T>(this->shared_from_this());
    }
    // Empty while no shared pointer owns the receiver.
    template <class T = Base>
    std::weak_ptr<T> weakSelf()
    {
        return cast<T>(this->weak_from_this().lock());
    }

private:
    template <class T, class P>
    static std::shared_ptr<T> cast(std::shared_ptr<P> self)
    {
        static_assert(std::is_base_of_v<Base, T>, "a self pointer of another hierarchy");
        assert(!self || dynamic_cast<T*>(self.get()));
        return std::static_pointer_cast<T>(std::move(self));
    }
};

} // namespace foundation
