// Input that reads but cannot be right, input files that cannot be opened,
// and frames too large to draw point by point: told on standard error after the lines of reading, so that
// standard output stays as scripts have always read it, and nothing that is
// read or drawn changes.  Each text comes from a function of what was read,
// so that it can be tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/control_curve.h"

// The store's points against the vessel, over every frame (as the index
// counted them, where the frames are read when needed).
struct PointsOutside {
    uint64_t outside = 0;         // beyond the wall, above the lid or below the floor
    uint64_t total = 0;
    double farthestRadius = 0.0;  // the largest distance of a point from the axis
    double farthestZ = 0.0;       // the largest |z| of a point
};
// Those from point fromIndex of frame fromFrame on, of the store's points.
PointsOutside countPointsOutside(size_t fromFrame = 0, size_t fromIndex = 0);
// Those the index counted, where the frames are read when needed.
PointsOutside pointsOutsideOfTheIndex();
// The counts of two sets of points as one.
PointsOutside together(const PointsOutside& a, const PointsOutside& b);

// The warnings, each a whole line, or empty where the input is sound.
std::string pointsOutsideWarning(const PointsOutside& points);
// A header whose numbers do not scan, a time step that is not above 0, or a
// period of 0 or not finite: from streakHeader, timeStep and stirrerPeriod.
std::string headerWarning();
// A control curve of an odd count of numbers.
std::string curveCountWarning(const std::string& fileName, const CurveReadResult& curve);
// A control curve whose times fall: from curveT.
std::string curveOrderWarning(const std::string& fileName);

// Writes each warning that applies, in the order above, after what standard
// output holds so far.
void warnOfImplausibleInput(const std::string& curveFile, const CurveReadResult& curve);

// Why the streakline file (streakFileName) could not be opened (error is its
// errno), and where it was looked for.
std::string streakOpenExplanation(int error);

// Why the control curve could not be opened or read (error is its errno),
// where it was looked for, and, for the file looked for by default, how to
// name another: besideStreaks where a control curve lies beside the
// streakline file (as --curve would name it), else any.
std::string curveOpenExplanation(const std::string& fileName, int error, bool byDefault,
                                 const std::string& besideStreaks = "");

// From this many points in a frame on, drawing point by point takes a
// noticeable part of a second on a software renderer.
inline constexpr std::size_t FAST_DRAW_HINT_POINTS = 50000;

// Unless fastDraw is on: when the largest frame of the store holds more
// than FAST_DRAW_HINT_POINTS points, one line on standard error that names
// --fast-draw and what it trades, after what standard output has so far.
void hintFastDraw();

// The same for the frames [from, to) of the store only (a followed file's
// closed frames as they come); returns whether the hint was given.
bool hintFastDrawForFrames(std::size_t from, std::size_t to);
