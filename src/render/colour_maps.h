// The colour of a value: where it lies between the scale's ends, on a
// straight or a logarithmic scale, and the colour of the map chosen there.
#pragma once

#include <cmath>

#include "render/colour_ramp.h"
#include "state/presentation.h"

// The top of the grey map: a light grey that still shows on white.
inline constexpr float GREY_TOP = 0.8f;

// The colour of map at n, normalised to [0, 1]: the classic ramp; the
// nearest of the 256 entries of viridis, cividis or inferno; black to
// GREY_TOP; the cool-warm table interpolated, its white-grey middle at 0.5.
RampColour mapColourAt(ColourMap map, double n);

// How values become colours, worked out once for a whole picture.
struct ColourScale {
    ColourMap map = CLASSIC_MAP;
    bool log = false;
    double low = 0.0, high = 1.0;  // the values at the scale's ends
    double origin = 0.0;           // low, or its logarithm on the log scale
    double span = 1.0;             // high - low, or the difference of their logarithms
};

// The scale from low to high.
ColourScale colourScale(ColourMap map, bool log, double low, double high);

// The scale in force: the map, the log switch and the ends of the state.
ColourScale currentColourScale();

// Where v lies on the scale, clamped to [0, 1]; anything not at least 0
// (NaN included, and 0 on the log scale) counts as 0.
inline double scalePosition(const ColourScale& s, double v)
{
    double n = s.log ? (std::log10(v) - s.origin) / s.span : (v - s.origin) / s.span;
    if (!(n >= 0.0)) n = 0.0;
    if (n > 1.0) n = 1.0;
    return n;
}

// The colour of the value v (one that has a value; the caller gives the
// no-value colour to the others).
inline RampColour scaleColour(const ColourScale& s, double v)
{
    const double n = scalePosition(s, v);
    return s.map == CLASSIC_MAP ? rampColourAt(n) : mapColourAt(s.map, n);
}
