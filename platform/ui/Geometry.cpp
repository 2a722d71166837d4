/*
 * Writes the geometry types as text for test failures and logs, each field in declaration order
 * through the stream's own number formatting.
 */
#include "platform/ui/Geometry.h"

#include <ostream>

namespace ui {

std::ostream& operator<<(std::ostream& out, const Point& point) { return out << "(" << point.x << ", " << point.y << ")"; }

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << "(" << size.width << " x " << size.height << ")";
}

std::ostream& operator<<(std::ostream& out, const Rect& rect)
{
    return out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}

} // namespace ui
