/*
 * Computes the points and segments of one frame with their colours and compares a recorded drawing
 * with them. drawnPointByPoint walks the frame once, taking its scaled colours from modelColour;
 * compareDrawn then checks counts, points and segments in that order. No state is kept between
 * calls.
 */
#include "tracer_model.h"

#include <cmath>
#include <sstream>

#include "colour_model.h"

namespace testsupport {

namespace {

// All three parts are exact in a float, so isNoValue may compare with ==.
const TracerColour NO_VALUE{0.0f, 0.5f, 1.0f};

TracerColour scaled(double v, double low, double high)
{
    const ModelColour c = modelColour(v, low, high);
    return {float(c.red), float(c.green), float(c.blue)};
}

bool isNoValue(const TracerColour& c)
{
    return c.r == NO_VALUE.r && c.g == NO_VALUE.g && c.b == NO_VALUE.b;
}

bool sameEnd(const TracerEnd& a, const TracerEnd& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && sameColour(a.colour, b.colour);
}

std::string show(const TracerEnd& e)
{
    std::ostringstream s;
    s.precision(9);
    s << "(" << e.x << ", " << e.y << ", " << e.z << ") in (" << e.colour.r << ", " << e.colour.g << ", "
      << e.colour.b << ")";
    return s.str();
}

}  // namespace

DrawnTracers drawnPointByPoint(const std::vector<Point>& frame, double low, double high)
{
    DrawnTracers d;
    for (size_t i = 0; i < frame.size(); ++i) {
        const Point& p = frame[i];
        // False for NaN as well as for negative values; zero counts as a value.
        const bool valued = p.value >= 0;
        const TracerEnd here{float(p.x), float(p.y), float(p.z), valued ? scaled(p.value, low, high) : NO_VALUE};
        // A segment needs a predecessor in the same streak. Streak numbers 1 1 2 2 2 give five
        // points but three segments.
        if (i > 0 && frame[i - 1].streakNo == p.streakNo) {
            const Point& q = frame[i - 1];
            // The current point decides here, so a negative q.value before a valued point still
            // goes through scaled.
            const TracerColour from = valued ? scaled(q.value, low, high) : NO_VALUE;
            d.segments.push_back({{float(q.x), float(q.y), float(q.z), from}, here});
        }
        d.points.push_back(here);
    }
    return d;
}

bool sameColour(const TracerColour& a, const TracerColour& b)
{
    // Checked before the tolerance, so a scaled colour that only comes close to NO_VALUE does not
    // pass for it.
    if (isNoValue(a) || isNoValue(b)) return isNoValue(a) && isNoValue(b);
    return std::fabs(a.r - b.r) <= 1e-6f && std::fabs(a.g - b.g) <= 1e-6f && std::fabs(a.b - b.b) <= 1e-6f;
}

std::string compareDrawn(const DrawnTracers& expected, const DrawnTracers& got)
{
    // Equal counts come first because the loops below index both drawings by the expected one's
    // size.
    if (expected.points.size() != got.points.size())
        return std::to_string(got.points.size()) + " points, expected " + std::to_string(expected.points.size());
    if (expected.segments.size() != got.segments.size())
        return std::to_string(got.segments.size()) + " segments, expected " + std::to_string(expected.segments.size());
    for (size_t k = 0; k < expected.points.size(); ++k)
        if (!sameEnd(expected.points[k], got.points[k]))
            return "point " + std::to_string(k) + ": expected " + show(expected.points[k]) + ", got " +
                   show(got.points[k]);
    for (size_t k = 0; k < expected.segments.size(); ++k) {
        const auto& e = expected.segments[k];
        const auto& g = got.segments[k];
        if (!sameEnd(e.first, g.first) || !sameEnd(e.second, g.second))
            return "segment " + std::to_string(k) + ": expected " + show(e.first) + " to " + show(e.second) +
                   ", got " + show(g.first) + " to " + show(g.second);
    }
    return "";
}

}  // namespace testsupport
