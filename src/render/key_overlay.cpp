#include "render/key_overlay.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "render/text_overlay.h"
#include "state/key_state.h"
#include "state/view_projection.h"
#include "state/viewer_state.h"

namespace {

void* const FONT = GLUT_BITMAP_8_BY_13;
constexpr int TEXT_HEIGHT = 9;         // of the font's digits, pixels
constexpr int MARK_RADIUS = 6;         // half the side of the square around the marked point, pixels
constexpr float GROUND_ALPHA = 0.75f;  // of the white ground behind the texts

int textWidth(const std::string& text)
{
    return glutBitmapLength(FONT, reinterpret_cast<const unsigned char*>(text.c_str()));
}

// A text with its baseline at (x, y) on a light ground; the ground is drawn
// now, the text is left to drawText once the flat shapes are done.
struct Label {
    std::string text;
    int x = 0, y = 0;
};

void ground(const Label& l)
{
    glColor4f(1.0f, 1.0f, 1.0f, GROUND_ALPHA);
    glRecti(l.x - 3, l.y - 4, l.x + textWidth(l.text) + 3, l.y + TEXT_HEIGHT + 4);
}

}  // namespace

void drawKeyOverlay()
{
    if (typedFrame.empty() && !valueMark.shown) return;
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);

    beginOverlayShapes(width, height);

    Label typed, value;
    if (!typedFrame.empty()) {
        typed = {"Frame: " + typedFrame, 5, height - 5 - TEXT_HEIGHT};
        ground(typed);
    }
    if (valueMark.shown) {
        const WindowPosition p = windowPosition(valueMark.view, width, height, static_cast<float>(valueMark.x),
                                                static_cast<float>(valueMark.y), static_cast<float>(valueMark.z));
        const int cx = static_cast<int>(std::floor(p.x));
        const int cy = static_cast<int>(std::floor(p.y));
        char text[32];
        std::snprintf(text, sizeof text, "%g", valueMark.value);
        value.text = text;
        // Right of the point, or left of it where the window ends.
        value.x = cx + MARK_RADIUS + 5;
        if (value.x + textWidth(value.text) + 3 > width) value.x = cx - MARK_RADIUS - 5 - textWidth(value.text);
        value.y = cy - TEXT_HEIGHT / 2;
        ground(value);
        glColor3f(0.0f, 0.0f, 0.0f);
        drawOutline(cx - MARK_RADIUS, cy - MARK_RADIUS, cx + MARK_RADIUS + 1, cy + MARK_RADIUS + 1);
    }

    endOverlayShapes();
    if (!typed.text.empty()) drawText(typed.text.c_str(), typed.x, typed.y, FONT);
    if (!value.text.empty()) drawText(value.text.c_str(), value.x, value.y, FONT);

    endOverlay();
}
