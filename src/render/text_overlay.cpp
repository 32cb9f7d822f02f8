#include "render/text_overlay.h"

#include <GL/freeglut.h>

#include "state/viewer_state.h"

constexpr int LINE_SPACING = 18;  // pixels from one line's start to the next, whatever the font

namespace {

// One unit per pixel, origin at the lower-left corner; text lies over the
// scene and leaves the depth buffer as it is, so that geometry drawn later
// at the same pixels covers it.
void beginText()
{
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Black, so that the text stands out from the white background.
    glColor3ub(0, 0, 0);
}

void endText()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}

}  // namespace

void drawText(const char* text, int x, int y, void* font)
{
    beginText();
    glRasterPos2i(x, y);
    int line = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            ++line;
            glRasterPos2i(x, y - LINE_SPACING * line);
        }
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    }
    endText();
}

void drawTexts(const PlacedText* texts, int count, void* font)
{
    beginText();
    for (int i = 0; i < count; ++i) {
        glRasterPos2i(texts[i].x, texts[i].y);
        for (const char* c = texts[i].text; *c != '\0'; ++c) glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    }
    endText();
}

void beginOverlayShapes(int width, int height)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void drawOutline(int left, int bottom, int right, int top)
{
    // Half a pixel in, so that the lines fall on the pixels of the edge.
    const float l = static_cast<float>(left) + 0.5f, b = static_cast<float>(bottom) + 0.5f;
    const float r = static_cast<float>(right) - 0.5f, t = static_cast<float>(top) - 0.5f;
    glBegin(GL_LINE_LOOP);
    glVertex2f(l, b);
    glVertex2f(r, b);
    glVertex2f(r, t);
    glVertex2f(l, t);
    glEnd();
}

void endOverlayShapes()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void endOverlay()
{
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode));
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}
