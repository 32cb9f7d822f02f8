/*
 * Turns a position on the value scale into a colour, and gathers the scale's ends into the origin
 * and span that scalePosition divides by. A value passes through scalePosition first, which clamps
 * it to [0, 1]; the table lookups here rely on that range.
 */
#include "render/colour_maps.h"

#include <algorithm>
#include <cmath>

#include "render/colour_map_tables.h"

namespace {

RampColour entry(const float (&e)[3])
{
    return {e[0], e[1], e[2]};
}

// The nearest of the table's 256 entries.
RampColour listed(const float (*table)[3], double n)
{
    // Rounds to the nearest index: n = 0.5 gives 127.5, hence entry 128, and n = 1 the last, 255.
    return entry(table[std::lround(n * (LISTED_MAP_ENTRIES - 1))]);
}

// Between the two neighbouring colours of the cool-warm table, straight
// across each channel.
RampColour coolWarm(double n)
{
    const double at = n * (COOLWARM_ENTRIES - 1);
    // At n = 1, at is 32; capping below at 31 keeps below + 1 inside the table, and t = 1 then
    // yields the last colour exactly.
    const int below = std::min(static_cast<int>(at), COOLWARM_ENTRIES - 2);
    const double t = at - below;
    const float* a = COOLWARM_TABLE[below];
    const float* b = COOLWARM_TABLE[below + 1];
    auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return {mix(a[0], b[0]), mix(a[1], b[1]), mix(a[2], b[2])};
}

}  // namespace

RampColour mapColourAt(ColourMap map, double n)
{
    switch (map) {
    case VIRIDIS_MAP:
        return listed(VIRIDIS_TABLE, n);
    case CIVIDIS_MAP:
        return listed(CIVIDIS_TABLE, n);
    case INFERNO_MAP:
        return listed(INFERNO_TABLE, n);
    case GREY_MAP: {
        const float g = static_cast<float>(GREY_TOP * n);
        return {g, g, g};
    }
    case COOLWARM_MAP:
        return coolWarm(n);
    case CLASSIC_MAP:
        break;
    }
    return rampColourAt(n);
}

ColourScale colourScale(ColourMap map, bool log, double low, double high)
{
    ColourScale s;
    s.map = map;
    s.log = log;
    s.low = low;
    s.high = high;
    if (log) {
        // Needs low above 0. From 0.01 to 100 the origin is -2 and the span 4, so the value 1 lies
        // at 0.5.
        s.origin = std::log10(low);
        s.span = std::log10(high) - s.origin;
    } else {
        s.origin = low;
        s.span = high - low;
    }
    return s;
}

ColourScale currentColourScale()
{
    return colourScale(colourMap, logScale, colourScaleLow(), colourScaleHigh());
}
