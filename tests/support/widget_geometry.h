#pragma once

#include <FL/Fl_Widget.H>

#include <ostream>

namespace PmxTest {

// A widget's position and size, comparable and printable in test expectations.
struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

inline Rect rectOf(const Fl_Widget* widget)
{
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

} // namespace PmxTest
