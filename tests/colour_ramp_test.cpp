// The colour scale: one channel's plateau and falloff, and the colours of
// the three channels together (red peak at 1, green at 0.5, blue at 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/colour_ramp.h"

namespace {

struct RampColour {
    double n;
    double red, green, blue;  // to three decimals
};

// The scale from blue over cyan, green and yellow to red.
const RampColour SCALE[] = {
    {0.0, 0, 0, 1},         {0.125, 0, 0.702, 1},   {0.25, 0, 1, 1},
    {0.375, 0, 1, 0.702},   {0.5, 0, 1, 0},         {0.625, 0.702, 1, 0},
    {0.75, 1, 1, 0},        {0.875, 1, 0.702, 0},   {1.0, 1, 0, 0},
};

}  // namespace

TEST(ColourRamp, GivesTheScaleFromBlueToRed)
{
    for (const RampColour& c : SCALE) {
        EXPECT_NEAR(colourRamp(1.0, c.n), c.red, 5e-4) << "red at n = " << c.n;
        EXPECT_NEAR(colourRamp(0.5, c.n), c.green, 5e-4) << "green at n = " << c.n;
        EXPECT_NEAR(colourRamp(0.0, c.n), c.blue, 5e-4) << "blue at n = " << c.n;
    }
}

TEST(ColourRamp, IsOneOnThePlateauWithBothEndsIncluded)
{
    struct Case {
        double centre, x;
    };
    for (const Case c : {Case{0.5, 0.25}, Case{0.5, 0.75}, Case{0.5, 0.5}, Case{0.0, 0.25}, Case{0.0, 0.0},
                         Case{1.0, 0.75}, Case{1.0, 1.0}})
        EXPECT_EQ(colourRamp(c.centre, c.x), 1.0) << "centre " << c.centre << ", x " << c.x;
}

TEST(ColourRamp, FallsOffBeyondAQuarterAndIsClampedToZeroAndOne)
{
    struct Case {
        double d, expected, tolerance;
    };
    const Case cases[] = {
        // Just past the plateau the falloff gives 1.0000003, clamped to 1.
        {0.25 + 1e-12, 1.0, 0.0},
        {0.3, 0.913, 5e-4},
        {0.375, 0.702, 5e-4},
        {0.4, 0.603, 5e-4},
        {0.45, 0.348, 5e-4},
        // About 3e-7 at half a unit, then 0 instead of a negative value.
        {0.5, 3e-7, 5e-8},
        {0.5001, 0.0, 0.0},
        {0.75, 0.0, 0.0},
        {1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(colourRamp(0.0, c.d), c.expected, c.tolerance) << "above the peak by " << c.d;
        EXPECT_NEAR(colourRamp(1.0, 1.0 - c.d), c.expected, c.tolerance + 1e-12) << "below the peak by " << c.d;
    }
    EXPECT_GT(colourRamp(0.0, 0.5), 0.0);
}

TEST(ColourRamp, EqualsItsFormulaBitForBitAcrossTheScale)
{
    // The falloff 1.141171 - 3.025778 (d + 0.35)^6 beyond the plateau,
    // clamped, for every channel on a fine grid and right around d = 0.5.
    auto formula = [](double centre, double x) {
        const double d = std::fabs(x - centre);
        const double r = d > 0.25 ? 1.141171 - 3.025778 * std::pow(d + 0.35, 6.0) : 1.0;
        return std::min(1.0, std::max(0.0, r));
    };
    std::vector<double> xs;
    for (int k = 0; k <= 100000; ++k) xs.push_back(k / 100000.0);
    // Half a unit from one of the peaks: where the falloff reaches 0.
    for (double around : {0.0, 0.5, 1.0})
        for (int k = -2000; k <= 2000; ++k) xs.push_back(around + k * 1e-6);
    for (double centre : {0.0, 0.5, 1.0})
        for (double x : xs)
            ASSERT_EQ(colourRamp(centre, x), formula(centre, x)) << "centre " << centre << ", x " << x;
}
