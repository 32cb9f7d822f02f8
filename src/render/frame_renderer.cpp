#include "render/frame_renderer.h"

#include <GL/freeglut.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "data/control_curve.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "render/colour_maps.h"
#include "render/colour_ramp.h"
#include "render/legend.h"
#include "render/models.h"
#include "render/text_overlay.h"
#include "render/timebar.h"
#include "render/tracer_array_cache.h"
#include "render/tracer_arrays.h"
#include "state/frame_steps.h"
#include "state/presentation.h"
#include "state/timebar_state.h"
#include "state/view_projection.h"
#include "state/viewer_state.h"

namespace {

constexpr float TRACER_POINT_SIZE = 3.0f;  // pixels
constexpr float LINE_WIDTH = 1.0f;         // pixels

// Stirrer angle about the vessel's axis at time t, degrees: one turn per
// period, not reduced.  A period of 0 leaves the stirrer unturned.
float stirrerAngle(float t)
{
    if (stirrerPeriod == 0.0f) return 0.0f;
    return static_cast<float>(-2.0 * PI_F / stirrerPeriod * t * radToDeg);
}

// A point as the tracer pass keeps it for the segment that may start there.
struct TracerPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    double value = 0.0;
    RampColour colour{};       // its ramp colour, when colourKnown
    bool colourKnown = false;  // worked out at once for a point with a value, else on demand
};

// The segment from the previous point to p.  One that ends at a point without
// a value keeps the no-value colour, set for p, at both ends; otherwise it
// runs from the ramp colour of the previous value, negative or not, to p's.
void drawSegment(TracerPoint& previous, const TracerPoint& p, const ColourScale& scale)
{
    glBegin(GL_LINES);
    if (p.colourKnown) {
        if (!previous.colourKnown) previous.colour = scaleColour(scale, previous.value);
        glColor3f(previous.colour.red, previous.colour.green, previous.colour.blue);
    }
    glVertex3f(previous.x, previous.y, previous.z);
    if (p.colourKnown) glColor3f(p.colour.red, p.colour.green, p.colour.blue);
    glVertex3f(p.x, p.y, p.z);
    glEnd();
}

// The points of one frame, unlit, each joined to the point before it when
// both belong to one streak.  One primitive per point and per segment.
void drawTracers(int frame)
{
    const auto& streakNo = frameStreakNo[frame];
    const double* xs = frameX[frame].data();
    const double* ys = frameY[frame].data();
    const double* zs = frameZ[frame].data();
    const double* values = frameValue[frame].data();
    const std::size_t count = streakNo.size();
    // The file's limits, or the range the user fixed, in the map chosen.
    const ColourScale scale = currentColourScale();

    // The previous point starts at the origin with value 0 and streak 0,
    // which no stored point has.
    int32_t previousStreak = 0;
    TracerPoint previous;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t s = streakNo[i];
        TracerPoint p;
        p.x = static_cast<float>(xs[i]);
        p.y = static_cast<float>(ys[i]);
        p.z = static_cast<float>(zs[i]);
        p.value = values[i];
        // A value that is not a number is no value either: normalised, it
        // would be drawn in the lowest colour, as if it were the smallest.
        p.colourKnown = p.value >= 0.0;
        if (p.colourKnown) {
            p.colour = scaleColour(scale, p.value);
            glColor3f(p.colour.red, p.colour.green, p.colour.blue);
        } else {
            glColor3f(NO_VALUE_COLOUR.red, NO_VALUE_COLOUR.green, NO_VALUE_COLOUR.blue);
        }

        const bool sameStreak = s == previousStreak;
        if (sameStreak && drawSegments == 1) drawSegment(previous, p, scale);
        // The point becomes the previous point and is drawn, in the colour
        // set last: its own.
        if (!sameStreak || drawSegments == 1) {
            previous = p;
            glBegin(GL_POINTS);
            glVertex3f(p.x, p.y, p.z);
            glEnd();
            glDisable(GL_POINT_SMOOTH);
        }
        previousStreak = s;
    }
}

}  // namespace

DrawingMemory tracerDrawingMemory(bool fromArrays)
{
    // Mesa's llvmpipe keeps a picture's primitives until it draws them, in
    // scenes of at most 36 MB, drawing one while it fills the next: frames
    // of 100 000 points at 450 x 550 pixels took 41 MB drawn point by
    // point and 23 MB from arrays (the points drawn before the segments),
    // frames of 300 000 and 1 000 000 points some 75 MB either way.  The
    // arrays of the frame shown and the next: 24 bytes a vertex and 8 a
    // segment, about 32 bytes a point each.
    constexpr uint64_t MB = uint64_t{1} << 20;
    DrawingMemory m;
    m.rendererBytesPerPoint = fromArrays ? 256 : 416;
    m.rendererAtMost = 80 * MB;
    m.arrayBytesPerPoint = fromArrays ? 2 * 32 : 0;
    return m;
}

void drawFrameTracers(int frame)
{
    // The frame's points, where they are read when needed; the frame that
    // comes next is read ahead meanwhile.
    frameNeeded(frame, playedFrameAfter(frame));
    const TracerArrays* arrays = fastDraw && drawSegments == 1 ? tracerArraysFor(frame) : nullptr;
    if (arrays == nullptr) {
        drawTracers(frame);
        return;
    }
    // Made while this picture is drawn, for the one after.
    prepareTracerArrays(playedFrameAfter(frame));
    drawTracerArrays(*arrays);
}

void drawPicture()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The view: turned about z, then about x, then moved in front of the eye.
    glPushMatrix();
    glTranslatef(viewPanX, viewPanY, viewZoom - VIEW_DISTANCE);
    glRotatef(viewRotX, 1.0f, 0.0f, 0.0f);
    glRotatef(viewRotZ, 0.0f, 0.0f, 1.0f);

    // The label prints the product in double precision; its decimals can
    // differ from those of the float time.
    currentTime = static_cast<float>(currentFrame) * timeStep;
    char label[256];
    std::snprintf(label, sizeof label, "t:%f s", static_cast<double>(currentFrame) * static_cast<double>(timeStep));
    drawText(label, 2, timeLabelRow(), GLUT_BITMAP_8_BY_13);

    glLineWidth(LINE_WIDTH);
    glPointSize(TRACER_POINT_SIZE);
    glDisable(GL_LIGHTING);
    drawFrameTracers(currentFrame);
    glEnable(GL_LIGHTING);

    // The stirrer, lifted by the control curve and turned about the axis.
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, static_cast<float>(stirrerHeight(currentTime)));
    glRotatef(stirrerAngle(currentTime), 0.0f, 0.0f, 1.0f);
    glCallList(STIRRER_LIST);
    glPopMatrix();

    // The translucent vessel last, blended over everything inside it.
    glCallList(VESSEL_LIST);

    glPopMatrix();
    // Over the scene, so that no geometry hides it.
    if (showLegend) drawLegend();
    drawTimebarOfViewer();
}

void display()
{
    drawPicture();
    glutSwapBuffers();
}
