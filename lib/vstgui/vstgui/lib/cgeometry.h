/*
 * Plain value types for positions and sizes. CRect stores its four edges rather than an origin and
 * a size, so width and height are computed and can go negative. Its editing methods change the
 * rectangle in place and return it for chaining.
 */
#pragma once

// Points and rectangles in points (1/72 inch at zoom 1; origin top left, y grows downwards).

#include "vstguibase.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x_, CCoord y_) : x(x_), y(y_) {}

    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    constexpr bool operator==(const CPoint&) const = default;
    CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
};

struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b)
        : left(l), top(t), right(r), bottom(b) {}
    CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    CPoint getTopLeft() const { return {left, top}; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    // Zero or negative width or height counts as empty. For example, (10,10,10,20) is empty.
    bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& setWidth(CCoord w) {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h) {
        bottom = top + h;
        return *this;
    }
    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Moves each edge inwards by dx or dy, so the width shrinks by 2*dx. Values that are too large
    // leave right below left, and isEmpty then reports the rectangle as empty.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Grows the rectangle on both sides. Extending (0,0,10,10) by (2,2) gives (-2,-2,12,12).
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }

    // Half-open: the right and bottom edges belong to the neighbour.
    bool pointInside(const CPoint& p) const {
        // In (0,0,10,10), the point (0,0) is inside and the point (10,5) is not.
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    bool rectOverlap(const CRect& o) const {
        // The comparisons are strict, so rectangles that only share an edge do not overlap, such
        // as (0,0,10,10) and (10,0,20,10).
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    // Intersects in place. For disjoint rectangles, right and bottom are pulled back to left and
    // top, which gives an empty rectangle of zero size rather than a negative one. For example,
    // (0,0,10,10) bound to (20,20,30,30) becomes (20,20,20,20).
    CRect& bound(const CRect& o) {
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::min(right, o.right);
        bottom = std::min(bottom, o.bottom);
        if (right < left) right = left;
        if (bottom < top) bottom = top;
        return *this;
    }
    CRect& unite(const CRect& o) {
        // Empty rectangles add nothing, and an empty receiver is replaced, so the position of an
        // empty rectangle never widens the union. For example, (0,0,0,0) united with (5,5,8,8)
        // gives (5,5,8,8), not (0,0,8,8).
        if (o.isEmpty()) return *this;
        if (isEmpty()) return *this = o;
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
        return *this;
    }
    // Grows the rectangle outwards to whole numbers.
    CRect& makeIntegral() {
        // For example, (0.5,1.2,3.1,4.0) becomes (0,1,4,4).
        left = std::floor(left);
        top = std::floor(top);
        right = std::ceil(right);
        bottom = std::ceil(bottom);
        return *this;
    }
    constexpr bool operator==(const CRect&) const = default;
};

} // namespace VSTGUI
