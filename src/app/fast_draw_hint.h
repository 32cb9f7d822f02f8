// A hint after reading, for files whose frames are too large to be drawn
// point by point at a usable rate.
#pragma once

#include <cstddef>

// From this many points in a frame on, drawing point by point takes a
// noticeable part of a second on a software renderer.
inline constexpr std::size_t FAST_DRAW_HINT_POINTS = 50000;

// Unless fastDraw is on: when the largest frame of the store holds more
// than FAST_DRAW_HINT_POINTS points, one line on standard error that names
// --fast-draw and what it trades, after what standard output has so far.
void hintFastDraw();
