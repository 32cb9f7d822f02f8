// The colour scale: one channel's plateau and falloff, and the colours of
// the three channels together (red peak at 1, green at 0.5, blue at 0); and
// the tests' own model of the scale (colour_model), which the tests of the
// drawing hold the pictures and calls against, checked against the same
// published table.
#include <gtest/gtest.h>

#include <cmath>

#include "colour_model.h"
#include "render/colour_ramp.h"

namespace {

struct PublishedColour {
    double n;
    double red, green, blue;  // to three decimals
};

// The scale from blue over cyan, green and yellow to red.
const PublishedColour SCALE[] = {
    {0.0, 0, 0, 1},         {0.125, 0, 0.702, 1},   {0.25, 0, 1, 1},
    {0.375, 0, 1, 0.702},   {0.5, 0, 1, 0},         {0.625, 0.702, 1, 0},
    {0.75, 1, 1, 0},        {0.875, 1, 0.702, 0},   {1.0, 1, 0, 0},
};

}  // namespace

// A channel of the scale: the program's, or the model's.
using Channel = double (*)(double centre, double n);

// A channel against its published value v at distance d from its peak:
// 1 exactly (plateau, or the falloff clamped), about 3e-7 where the peak
// lies half a unit away, 0 exactly beyond, else v to three decimals.
void expectPublished(Channel channelOf, const char* channel, double centre, double n, double v)
{
    const double got = channelOf(centre, n);
    const double d = std::fabs(n - centre);
    if (v == 1.0) {
        EXPECT_EQ(got, 1.0) << channel << " at n = " << n;
    } else if (v == 0.0 && d == 0.5) {
        EXPECT_NEAR(got, 3e-7, 5e-8) << channel << " at n = " << n;
    } else if (v == 0.0) {
        EXPECT_EQ(got, 0.0) << channel << " at n = " << n;
    } else {
        EXPECT_NEAR(got, v, 5e-4) << channel << " at n = " << n;
    }
}

TEST(ColourRamp, GivesTheScaleFromBlueToRed)
{
    for (const PublishedColour& c : SCALE) {
        expectPublished(colourRamp, "red", 1.0, c.n, c.red);
        expectPublished(colourRamp, "green", 0.5, c.n, c.green);
        expectPublished(colourRamp, "blue", 0.0, c.n, c.blue);
    }
}

// The model that the tests of pictures and calls expect colours from gives
// the published scale too, and the same colours as the program's ramp at
// every point of a fine grid (within a float's rounding, which is all the
// drawing takes of them).
TEST(ColourModel, GivesThePublishedScaleAndTheRampsColours)
{
    for (const PublishedColour& c : SCALE) {
        expectPublished(testsupport::modelChannel, "model red", 1.0, c.n, c.red);
        expectPublished(testsupport::modelChannel, "model green", 0.5, c.n, c.green);
        expectPublished(testsupport::modelChannel, "model blue", 0.0, c.n, c.blue);
    }
    for (int k = 0; k <= 10000; ++k) {
        const double n = k / 10000.0;
        const RampColour ramp = rampColourAt(n);
        const testsupport::ModelColour model = testsupport::modelColourAt(n);
        ASSERT_NEAR(ramp.red, model.red, 1e-6) << "red at " << n;
        ASSERT_NEAR(ramp.green, model.green, 1e-6) << "green at " << n;
        ASSERT_NEAR(ramp.blue, model.blue, 1e-6) << "blue at " << n;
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

TEST(ColourRamp, AtThePlateauEdgesItIsOneOnBothSidesAndFallsSoonAfter)
{
    // Just outside an edge the falloff gives 1.0000003, clamped to 1; a
    // ten-thousandth further out it is below 1.
    for (double centre : {0.0, 0.5, 1.0})
        for (double side : {-1.0, 1.0}) {
            const double edge = centre + side * 0.25;
            const double inside = std::nextafter(edge, centre), outside = std::nextafter(edge, centre + side);
            EXPECT_EQ(colourRamp(centre, inside), 1.0) << "centre " << centre << ", just inside " << edge;
            EXPECT_EQ(colourRamp(centre, edge), 1.0) << "centre " << centre << ", at " << edge;
            EXPECT_EQ(colourRamp(centre, outside), 1.0) << "centre " << centre << ", just outside " << edge;
            const double further = colourRamp(centre, edge + side * 1e-4);
            EXPECT_LT(further, 1.0) << "centre " << centre << ", 1e-4 outside " << edge;
            EXPECT_GT(further, 0.999) << "centre " << centre << ", 1e-4 outside " << edge;
        }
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

TEST(ColourRamp, EachChannelFallsSteadilyAndEquallyOnBothSidesOfItsPeak)
{
    // On a fine grid of distances from each peak: within [0, 1], never
    // rising with the distance, the same on both sides (up to the rounding
    // of centre plus or minus d), 0 from just above half a unit on.
    for (double centre : {0.0, 0.5, 1.0}) {
        double previous = 1.0;
        for (int k = 0; k <= 100000; ++k) {
            const double d = k / 100000.0;
            const double above = colourRamp(centre, centre + d), below = colourRamp(centre, centre - d);
            ASSERT_GE(above, 0.0) << "centre " << centre << ", d " << d;
            ASSERT_LE(above, 1.0) << "centre " << centre << ", d " << d;
            ASSERT_LE(above, previous) << "centre " << centre << ": rises at d " << d;
            ASSERT_NEAR(below, above, 1e-9) << "centre " << centre << ", d " << d;
            if (d > 0.5001) {
                ASSERT_EQ(above, 0.0) << "centre " << centre << ", d " << d;
            }
            previous = above;
        }
    }
}
