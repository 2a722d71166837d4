#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

// The screens the root container puts at the bottom of its stacks. The
// screens themselves live above app/ (content/, account/): the executables
// and the test support register their factories at start-up, so nothing in
// app/ names a screen.

// A stack root the container makes on first use and sends `setup` once.
class ZVStackScreen : public ui::ViewController {
public:
    virtual void setup() {}

protected:
    ZVStackScreen() = default;
};

// The welcome page at the root of each new sign-in stack.
class ZVWelcomeScreen : public ui::ViewController {
public:
    // The page's ready state (its buttons shown), once per page.
    virtual void showLoginScreen() = 0;
    virtual bool isShowingLoginScreen() const = 0;

protected:
    ZVWelcomeScreen() = default;
};

struct ZVScreens {
    using StackFactory = std::function<std::shared_ptr<ZVStackScreen>()>;
    using WelcomeFactory = std::function<std::shared_ptr<ZVWelcomeScreen>()>;

    WelcomeFactory welcome;
    StackFactory releases;
    StackFactory settings;

    // The process-wide registry the root container reads when it makes a
    // stack. Unregistered, a stack gets a plain screen (a blank welcome page
    // is never made: the sign-in stack is then empty).
    static ZVScreens& registered();
};
