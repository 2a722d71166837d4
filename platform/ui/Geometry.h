/*
 * Value types for layout in points: Point, Size, Rect and EdgeInsets, plus an affine Transform
 * that composes, inverts and maps points and rectangles. Nothing keeps a width or height
 * non-negative. isEmpty, intersects and intersection therefore treat a zero or negative size as
 * empty.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <iosfwd>

namespace ui {

// Points, not pixels: the screen is 320 points wide.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open on the far edges, like the platform's test.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
    bool intersects(const Rect& o) const
    {
        // Rects that only touch at an edge do not intersect, and neither does an empty one.
        return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    Rect intersection(const Rect& o) const
    {
        double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // When the rects do not overlap, the answer is the zero Rect. {0, 0, 10, 10} with {5, 5,
        // 10, 10} gives {5, 5, 5, 5}.
        if (x1 <= x0 || y1 <= y0)
            return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Shrinks by dx on the left and right and by dy on the top and bottom. Negative amounts grow
    // the rect: insetBy(-70, -70) on {0, 0, 40, 40} gives {-70, -70, 180, 180}.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

inline Rect insetRect(const Rect& r, const EdgeInsets& i)
{
    return {r.x + i.left, r.y + i.top, r.width - (i.left + i.right), r.height - (i.top + i.bottom)};
}

// An affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Transform&) const = default;

    static Transform identity() { return {}; }
    static Transform rotation(double radians)
    {
        double cs = std::cos(radians), sn = std::sin(radians);
        // A quarter turn takes (1, 0) to about (0, 1).
        return {cs, sn, -sn, cs, 0, 0};
    }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    bool isIdentity() const { return *this == Transform{}; }
    // this, then `next`.
    Transform concat(const Transform& n) const
    {
        // translation(10, 0).concat(scale(2, 2)) gives a = d = 2 and tx = 20, so (1, 0) maps to
        // (22, 0): it is moved first, then scaled.
        return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d,
                tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
    }
    Transform inverted() const
    {
        double det = a * d - b * c;
        // A transform with a zero determinant cannot be inverted; it comes back unchanged.
        if (det == 0)
            return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const
    {
        // All four corners are mapped because a rotation can put any of them at an extreme. A
        // quarter turn of {0, 0, 10, 20} gives about {-20, 0, 20, 10}.
        Point pts[4] = {apply(Point{r.x, r.y}), apply(Point{r.maxX(), r.y}), apply(Point{r.x, r.maxY()}),
                        apply(Point{r.maxX(), r.maxY()})};
        double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
        for (const Point& p : pts) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// "(x, y)", "(w x h)", "(x, y, w, h)": for test failures and logs.
std::ostream& operator<<(std::ostream& out, const Point& point);
std::ostream& operator<<(std::ostream& out, const Size& size);
std::ostream& operator<<(std::ostream& out, const Rect& rect);

} // namespace ui
