// A frame's tracers as vertex arrays, so that a picture draws all segments
// with one call and all points with another instead of one primitive each.
// The colours are those the point-by-point drawing gives every vertex.
// Building them needs no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/colour_maps.h"
#include "render/colour_ramp.h"

// One frame of the store as the drawing reads it.
struct FramePoints {
    const int32_t* streakNo = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    const double* value = nullptr;
    std::size_t count = 0;
};

// A vertex as glVertexPointer and glColorPointer read it, interleaved.
struct TracerVertex {
    float x, y, z;           // scene units
    float red, green, blue;  // 0 ... 1
};

struct TracerArrays {
    // The frame's points in file order, each in its own colour; then, for a
    // segment whose first end needs another colour than the point there
    // (where a streak passes between a value and none), that end once more.
    std::vector<TracerVertex> vertices;
    std::size_t points = 0;           // vertices 0 ... points - 1 are the points
    std::vector<uint32_t> segments;   // two vertex indices a segment, in file order
    RampColour lastColour{};          // the last point's colour: what the drawing leaves current
};

// Fills arrays with the tracers of frame, their colours those of scale.
// Keeps the vectors' room for the next frame.  keepGoing is asked every few
// thousand points; when it says no, the arrays are left half made and false
// returned.  Throws std::bad_alloc when the room cannot be had.
bool buildTracerArrays(const FramePoints& frame, const ColourScale& scale, TracerArrays* arrays,
                       bool (*keepGoing)(const void*) = nullptr, const void* context = nullptr);

// The same on the classic ramp from low to high.
inline bool buildTracerArrays(const FramePoints& frame, double low, double high, TracerArrays* arrays,
                              bool (*keepGoing)(const void*) = nullptr, const void* context = nullptr)
{
    return buildTracerArrays(frame, colourScale(CLASSIC_MAP, false, low, high), arrays, keepGoing, context);
}

// Frames of more points than this are left to the drawing point by point:
// their vertex indices would not fit into 32 bits.
inline constexpr std::size_t MOST_TRACER_POINTS = (std::size_t{1} << 31) - 1;

// Draws the arrays: every point, then every segment, one call each, with
// the line width and point size already set; afterwards no client array is
// enabled and the current colour is the last point's, as after the drawing
// point by point.  A large frame's segments wait for its points to be drawn
// (glFinish between the two calls), which bounds the renderer's memory.
void drawTracerArrays(const TracerArrays& arrays);
