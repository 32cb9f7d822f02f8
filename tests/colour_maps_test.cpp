// Where a value lies on the colour scale and which colour of the map it
// takes, without a window: the nearest of 256 entries, the grey and the
// cool-warm maps between their ends, the log scale's places, and the
// classic ramp unchanged by the scale that now carries it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/colour_maps.h"
#include "render/colour_ramp.h"

namespace {

bool same(const RampColour& a, const RampColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

// A value takes the nearest of the 256 entries: up to half an entry's step
// off in either direction it is that entry's colour, past it the next one's.
TEST(ColourMaps, AListedMapTakesTheNearestOfItsEntries)
{
    for (ColourMap map : {VIRIDIS_MAP, CIVIDIS_MAP, INFERNO_MAP})
        for (int k : {1, 17, 128, 254}) {
            const RampColour at = mapColourAt(map, k / 255.0);
            EXPECT_TRUE(same(mapColourAt(map, (k - 0.49) / 255.0), at)) << colourMapName(map) << " " << k;
            EXPECT_TRUE(same(mapColourAt(map, (k + 0.49) / 255.0), at)) << colourMapName(map) << " " << k;
            EXPECT_FALSE(same(mapColourAt(map, (k + 0.51) / 255.0), at)) << colourMapName(map) << " " << k;
            EXPECT_FALSE(same(mapColourAt(map, (k - 0.51) / 255.0), at)) << colourMapName(map) << " " << k;
        }
}

// Grey runs evenly from black to 0.8; cool-warm is straight between the
// neighbouring entries of its table, and grey-white (the same in all three
// channels) at the middle.
TEST(ColourMaps, GreyAndCoolWarmRunStraightBetweenTheirColours)
{
    for (double n : {0.0, 0.1, 0.5, 0.93, 1.0}) {
        const RampColour g = mapColourAt(GREY_MAP, n);
        EXPECT_FLOAT_EQ(g.red, static_cast<float>(0.8 * n));
        EXPECT_TRUE(g.red == g.green && g.green == g.blue);
    }
    const RampColour middle = mapColourAt(COOLWARM_MAP, 0.5);
    EXPECT_NEAR(middle.red, 0.865, 0.001);
    EXPECT_NEAR(middle.green, 0.865, 0.001);
    EXPECT_NEAR(middle.blue, 0.865, 0.001);
    for (int j : {0, 7, 31}) {
        const RampColour a = mapColourAt(COOLWARM_MAP, j / 32.0), b = mapColourAt(COOLWARM_MAP, (j + 1) / 32.0);
        const RampColour half = mapColourAt(COOLWARM_MAP, (j + 0.5) / 32.0);
        EXPECT_NEAR(half.red, (a.red + b.red) / 2, 1e-6) << j;
        EXPECT_NEAR(half.green, (a.green + b.green) / 2, 1e-6) << j;
        EXPECT_NEAR(half.blue, (a.blue + b.blue) / 2, 1e-6) << j;
    }
}

// On the log scale from 0.001 to 1000 each decade takes a sixth; 0, values
// below the range and anything not a number are at its bottom, values
// above at its top.
TEST(ColourScale, LogPlacesAreTheDecadesAndOutsideValuesAreClamped)
{
    const ColourScale s = colourScale(CLASSIC_MAP, true, 0.001, 1000);
    for (int e = -3; e <= 3; ++e) EXPECT_NEAR(scalePosition(s, std::pow(10.0, e)), (e + 3) / 6.0, 1e-12) << e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {0.0, -0.0, 1e-9, -5.0, nan}) EXPECT_EQ(scalePosition(s, v), 0.0) << v;
    for (double v : {1001.0, 1e300, HUGE_VAL}) EXPECT_EQ(scalePosition(s, v), 1.0) << v;
}

// The classic map on the straight scale gives the very colours the ramp
// gave before the scale carried it, bit for bit, whatever the range.
TEST(ColourScale, TheClassicStraightScaleIsTheRampAsBefore)
{
    const double ranges[][2] = {{0, 1}, {0.053662, 0.128448}, {-2, 3}, {5, 5}, {1e20, 0}};
    for (const auto& r : ranges) {
        const ColourScale s = colourScale(CLASSIC_MAP, false, r[0], r[1]);
        for (double v : {-3.0, 0.0, 0.01, 0.07, 0.1, 0.5, 1.0, 2.9, 5.0, 1e30})
            EXPECT_TRUE(same(scaleColour(s, v), rampColour(v, r[0], r[1] - r[0]))) << v << " in " << r[0] << " " << r[1];
    }
}
