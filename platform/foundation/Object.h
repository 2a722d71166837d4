#pragma once

namespace foundation {

// Base of objects that travel by reference inside values and notifications
// (a notification's sender, the download record in user info).
class Object {
public:
    virtual ~Object() = default;
};

} // namespace foundation
