/*
 * Works in two stages: timebarLayout turns frame, frame count, time step and window size into
 * pixel positions and texts, and drawTimebar paints from that result without measuring text again.
 * Ticks and marker get their columns from the same timebarMarkerColumn, so the marker meets a tick
 * exactly when its frame has one. With the depth test off, later pieces cover earlier ones, which
 * fixes the order ground, track, outline, ticks, marker, texts. The last two functions feed in the
 * viewer state and the GLUT window size.
 */
#include "render/timebar.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>

#include "data/frame_store.h"
#include "render/text_overlay.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {

constexpr int LABEL_ROW = 2;                       // the time label's baseline above the window's bottom or the bar
constexpr float GROUND_ALPHA = 0.75f;              // of the white ground behind the bar
constexpr float TRACK_GREY = 0.75f;                // the track's inside
constexpr float MARKER[3] = {0.85f, 0.1f, 0.1f};   // the marker's red

void* fontOfSize(int textSize)
{
    if (textSize == 0) return GLUT_BITMAP_8_BY_13;
    if (textSize == 1) return GLUT_BITMAP_HELVETICA_18;
    return GLUT_BITMAP_TIMES_ROMAN_24;
}

int textWidth(void* font, const std::string& text)
{
    return glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text.c_str()));
}

// Counts decimal digits by dividing until one is left: 250 goes to 25, then 2, giving 3. Zero
// gives 1.
int digits(long long n)
{
    int d = 1;
    for (; n >= 10; n /= 10) ++d;
    return d;
}

}  // namespace

TimebarLayout timebarLayout(int frame, int frames, float dt, int width, int height)
{
    TimebarLayout l;
    const TimebarGeometry& g = l.geometry = timebarGeometry(width, height);
    l.font = fontOfSize(g.textSize);
    l.trackEmpty = frames <= 0;
    l.markerColumn = timebarMarkerColumn(g, frame, frames);

    // Room for the widest label, that of the last frame index: 1000 frames end at 999, so three
    // digits and the gap. The clamp to 0 keeps an empty loop at one digit.
    const int labelWidth = digits(std::max(frames - 1, 0)) * glutBitmapWidth(l.font, '0') + g.labelGap;
    const TimebarTicks ticks = timebarTicks(frames, g.trackRight - g.trackLeft, g.minTickGap, labelWidth);
    // A step of 0 must not enter the loop, as k would never advance. The wide counter keeps k +=
    // step from overflowing near the largest int.
    for (long long k = 0; ticks.step > 0 && k < frames; k += ticks.step) {
        const int column = timebarMarkerColumn(g, static_cast<int>(k), frames);
        const bool labelled = k % ticks.labelStep == 0;
        l.ticks.push_back({column, labelled});
        if (!labelled) continue;
        const std::string text = std::to_string(k);
        const int x = column - textWidth(l.font, text) / 2;
        // A label that would be cut by a window side is left out, while its tick, already stored,
        // stays.
        if (x >= 0 && x + textWidth(l.font, text) <= width) l.labels.push_back({x, text});
    }

    char readout[96];
    std::snprintf(readout, sizeof readout, "Frame %d  t:%f s", frame,
                  static_cast<double>(frame) * static_cast<double>(dt));
    l.readout = readout;
    const int readoutWidth = textWidth(l.font, l.readout);
    // The left margin is applied last, so in a window too narrow for the readout its start stays
    // visible and its end is cut.
    l.readoutX = std::max(g.margin, std::min(l.markerColumn - readoutWidth / 2, width - g.margin - readoutWidth));
    return l;
}

void drawTimebar(int frame, int frames, float dt, int width, int height)
{
    const TimebarLayout l = timebarLayout(frame, frames, dt, width, height);
    const TimebarGeometry& g = l.geometry;

    beginOverlayShapes(width, height);

    // A light ground across the whole width keeps the bar readable over the scene.
    glColor4f(1.0f, 1.0f, 1.0f, GROUND_ALPHA);
    glRecti(0, 0, width, g.barTop);
    if (!l.trackEmpty) {
        glColor3f(TRACK_GREY, TRACK_GREY, TRACK_GREY);
        glRecti(g.trackLeft, g.trackBottom, g.trackRight, g.trackTop);
    }
    glColor3f(0.0f, 0.0f, 0.0f);
    drawOutline(g.trackLeft, g.trackBottom, g.trackRight, g.trackTop);
    // Ticks a pixel wide, as rectangles: they cover exactly their column.
    glBegin(GL_QUADS);
    for (const TimebarLayout::Tick& t : l.ticks) {
        const int bottom = g.trackBottom - (t.labelled ? g.tickLength : g.minorTickLength);
        glVertex2i(t.column, bottom);
        glVertex2i(t.column + 1, bottom);
        glVertex2i(t.column + 1, g.trackBottom);
        glVertex2i(t.column, g.trackBottom);
    }
    glEnd();
    glColor3f(MARKER[0], MARKER[1], MARKER[2]);
    // The right edge of a rectangle is exclusive, hence the + 1: column 100 with half width 2
    // spans 98 to 103 and fills the five columns 98 to 102.
    glRecti(l.markerColumn - g.markerHalfWidth, g.markerBottom, l.markerColumn + g.markerHalfWidth + 1, g.markerTop);

    endOverlayShapes();

    // PlacedText holds bare pointers into the strings of l, so l must stay unchanged until
    // drawTexts returns.
    std::vector<PlacedText> texts{{l.readout.c_str(), l.readoutX, g.readoutBaseline}};
    for (const TimebarLayout::Label& label : l.labels) texts.push_back({label.text.c_str(), label.x, g.labelBaseline});
    drawTexts(texts.data(), static_cast<int>(texts.size()), l.font);

    endOverlay();
}

int timeLabelRow()
{
    if (!showTimebar) return LABEL_ROW;
    return timebarGeometry(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT)).barTop + LABEL_ROW;
}

void drawTimebarOfViewer()
{
    if (showTimebar)
        drawTimebar(currentFrame, frameCount, timeStep, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
}
