// What the drawing point by point gives each tracer point and each segment
// end of a frame, worked out here from its rules: a model to hold the
// drawing from vertex arrays against, wherever its vertices come from.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store_snapshot.h"

namespace testsupport {

struct TracerColour {
    float r, g, b;  // as handed to glColor3f
};

struct TracerEnd {
    float x, y, z;  // as handed to glVertex3f
    TracerColour colour;
};

struct DrawnTracers {
    std::vector<TracerEnd> points;                         // in drawing order
    std::vector<std::pair<TracerEnd, TracerEnd>> segments;  // first end, second end, in drawing order
};

// Each point in its colour on the scale from low to high (the no-value
// colour for a negative value or NaN); each segment from the point before
// in the same streak, its first end in the scaled colour of the value
// before when the point has a value, else in the no-value colour.
DrawnTracers drawnPointByPoint(const std::vector<Point>& frame, double low, double high);

// Colours within a millionth (the model rounds the scale's edges its own
// way), the no-value colour exactly; positions exactly.
bool sameColour(const TracerColour& a, const TracerColour& b);

// Empty when got draws what expected does, else the first difference.
std::string compareDrawn(const DrawnTracers& expected, const DrawnTracers& got);

}  // namespace testsupport
