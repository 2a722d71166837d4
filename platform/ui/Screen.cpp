/*
 * Holds the one process-wide screen, whose height an environment variable overrides at first use
 * when it parses to a positive number.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/Value.h"

#include <cstdlib>

namespace ui {

Screen::Screen()
{
    if (const char* h = std::getenv("ZELVO_SCREEN_HEIGHT"); h && *h) {
        double height = foundation::parseLeadingDouble(h);
        if (height > 0)
            height_ = height;
    }
}

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

} // namespace ui
