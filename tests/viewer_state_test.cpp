// The viewer's start-up state: frame 0 at time 0, unrotated, unpanned, at
// viewing distance 2, filled polygons, playing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "state/viewer_state.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"

TEST(ViewerState, RadToDegIsTheFloatQuotientOf180AndFloatPi)
{
    EXPECT_EQ(static_cast<double>(radToDeg), 57.2957763671875);
    // Not the float nearest to 180/pi taken in double precision throughout.
    EXPECT_NE(radToDeg, static_cast<float>(180.0 / 3.14159265358979323846));
}

TEST(ViewerState, StartValues)
{
    EXPECT_EQ(viewRotX, 0.0f);
    EXPECT_EQ(viewRotZ, 0.0f);
    EXPECT_EQ(viewPanX, 0.0f);
    EXPECT_EQ(viewPanY, 0.0f);
    EXPECT_EQ(viewZoom, 0.0f);
    EXPECT_EQ(currentFrame, 0);
    EXPECT_EQ(currentTime, 0.0f);
    EXPECT_TRUE(animating);
    EXPECT_EQ(polygonMode, GL_FILL);
    EXPECT_EQ(drawSegments, 1);
    EXPECT_EQ(mouseX, 0);
    EXPECT_EQ(mouseY, 0);
    EXPECT_EQ(mouseButton, 0);  // GLUT_LEFT_BUTTON
    EXPECT_TRUE(streakFileName.empty());
}

TEST(FrameStore, StartValues)
{
    EXPECT_TRUE(frameStreakNo.empty() && frameX.empty() && frameY.empty() && frameZ.empty() &&
                frameValue.empty());
    EXPECT_EQ(frameCount, 0);
    EXPECT_EQ(timeStep, 0.0f);
    EXPECT_EQ(stirrerPeriod, 0.0f);
    EXPECT_EQ(valueMin, 1e20);
    EXPECT_EQ(valueMax, 0.0);
}
