#include "render/tracer_arrays.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// Points between two questions whether to go on: a millisecond or two of
// building.
constexpr std::size_t POINTS_BETWEEN_CHECKS = 16384;

// Elements handed to one draw call at most, far inside GLsizei.
constexpr std::size_t MOST_ELEMENTS_A_CALL = std::size_t{1} << 30;

// From so many points on, the segments wait until the points are drawn: a
// software renderer such as Mesa's llvmpipe keeps what it needs of each
// primitive (a few hundred bytes) until the picture is drawn, so it then
// holds the points' or the segments', not both at once (about 23 MB instead
// of 38 for a frame of 100 000 points, measured).
constexpr std::size_t POINTS_DRAWN_APART_FROM = 16384;

// A value that is not a number is no value either, as in the drawing point
// by point.
inline bool hasValue(double v)
{
    return v >= 0.0;
}

// Resizes v to n elements; room beyond what it holds is taken for exactly n,
// not for the more that growing by steps would take.
template <typename T>
void sizeExactly(std::vector<T>& v, std::size_t n)
{
    if (n > v.capacity()) {
        v.clear();
        v.reserve(n);
    }
    v.resize(n);
}

}  // namespace

bool buildTracerArrays(const FramePoints& frame, const ColourScale& scale, TracerArrays* arrays,
                       bool (*keepGoing)(const void*), const void* context)
{
    const std::size_t count = frame.count;

    // The room first, so that each vector is sized once.  A segment joins
    // each point to the one before it in the same streak; its first end
    // gets a vertex of its own where one of the two has a value and the
    // other none.
    std::size_t segments = 0, extraEnds = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (frame.streakNo[i] != frame.streakNo[i - 1]) continue;
        ++segments;
        extraEnds += hasValue(frame.value[i]) != hasValue(frame.value[i - 1]);
    }
    sizeExactly(arrays->vertices, count + extraEnds);
    sizeExactly(arrays->segments, 2 * segments);
    arrays->points = count;

    TracerVertex* vertex = arrays->vertices.data();
    TracerVertex* extra = vertex + count;
    uint32_t* segment = arrays->segments.data();
    for (std::size_t start = 0; start < count; start += POINTS_BETWEEN_CHECKS) {
        if (keepGoing != nullptr && !keepGoing(context)) return false;
        const std::size_t end = std::min(count, start + POINTS_BETWEEN_CHECKS);
        for (std::size_t i = start; i < end; ++i) {
            const double v = frame.value[i];
            const RampColour colour = hasValue(v) ? scaleColour(scale, v) : NO_VALUE_COLOUR;
            vertex[i] = {static_cast<float>(frame.x[i]), static_cast<float>(frame.y[i]), static_cast<float>(frame.z[i]),
                         colour.red, colour.green, colour.blue};
            if (i == 0 || frame.streakNo[i] != frame.streakNo[i - 1]) continue;
            // A segment that ends without a value is in the no-value colour
            // at both ends; one that ends at a value starts in the ramp
            // colour of the value before, whatever that is.
            const double previous = frame.value[i - 1];
            uint32_t first = static_cast<uint32_t>(i - 1);
            if (hasValue(v) != hasValue(previous)) {
                const RampColour from = hasValue(v) ? scaleColour(scale, previous) : NO_VALUE_COLOUR;
                *extra = vertex[i - 1];
                extra->red = from.red;
                extra->green = from.green;
                extra->blue = from.blue;
                first = static_cast<uint32_t>(extra - vertex);
                ++extra;
            }
            *segment++ = first;
            *segment++ = static_cast<uint32_t>(i);
        }
    }
    if (count > 0) {
        const TracerVertex& last = vertex[count - 1];
        arrays->lastColour = {last.red, last.green, last.blue};
    }
    return true;
}

void drawTracerArrays(const TracerArrays& arrays)
{
    if (arrays.points == 0) return;
    const TracerVertex* vertices = arrays.vertices.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TracerVertex), &vertices->x);
    glColorPointer(3, GL_FLOAT, sizeof(TracerVertex), &vertices->red);

    // Points first: each point then lies over the start of the segment
    // that leaves it, as when every point is drawn before its next segment.
    glDisable(GL_POINT_SMOOTH);
    for (std::size_t first = 0; first < arrays.points; first += MOST_ELEMENTS_A_CALL)
        glDrawArrays(GL_POINTS, static_cast<GLint>(first),
                     static_cast<GLsizei>(std::min(MOST_ELEMENTS_A_CALL, arrays.points - first)));
    const std::size_t ends = arrays.segments.size();
    if (arrays.points >= POINTS_DRAWN_APART_FROM && ends > 0) glFinish();
    for (std::size_t first = 0; first < ends; first += MOST_ELEMENTS_A_CALL)
        glDrawElements(GL_LINES, static_cast<GLsizei>(std::min(MOST_ELEMENTS_A_CALL, ends - first)),
                       GL_UNSIGNED_INT, arrays.segments.data() + first);

    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // A colour array leaves the current colour undefined.
    glColor3f(arrays.lastColour.red, arrays.lastColour.green, arrays.lastColour.blue);
}
