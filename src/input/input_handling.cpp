/*
 * Turns key and mouse events into changes of the shared view and frame variables and asks GLUT for
 * a redraw. Playback is started and stopped through the animation driver, and stepping by a frame
 * also pauses it. A drag needs both mouse callbacks: one stores the button and the starting point,
 * the other applies the movement since the stored point.
 */
#include "input/input_handling.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "input/animation_driver.h"
#include "state/frame_steps.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

const float ARROW_ROTATION_STEP = 5.0f;  // degrees per left or right arrow
const float ARROW_MOVE_STEP = 0.05f;     // scene units per arrow, for pan and zoom
const double DRAG_ZOOM_FACTOR = 0.01;    // scene units per pixel of middle drag
const double DRAG_PAN_FACTOR = 0.002;    // scene units per pixel of right drag

const unsigned char KEY_ESCAPE = 27;

}  // namespace

void keyboard(unsigned char key, int, int)
{
    switch (key) {
    case KEY_ESCAPE:
    case 'q':
        std::exit(0);
    case ' ':
        polygonMode = polygonMode == GL_FILL ? GL_LINE : GL_FILL;
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode));
        break;
    case 'p':
        // The driver's start and stop leave animating as it is, so the flag is flipped here.
        endFrameWait();
        animating = !animating;
        if (animating) startAnimation();
        else stopAnimation();
        break;
    case 'r':
        // Neither viewZoom nor animating is touched: the zoom stays, and frames that are running
        // play on from 0.
        currentTime = 0.0f;
        viewPanY = 0.0f;
        viewPanX = 0.0f;
        viewRotZ = 0.0f;
        viewRotX = 0.0f;
        currentFrame = 0;
        break;
    default:
        break;
    }
    glutPostRedisplay();
}

void special(int key, int, int)
{
    // GLUT allows this call only inside an input callback. The tests below compare the whole mask,
    // so Alt with Shift counts as neither Alt nor Ctrl and the plain arrow action applies.
    const int m = glutGetModifiers();
    switch (key) {
    case GLUT_KEY_LEFT:
        if (m == GLUT_ACTIVE_ALT) viewPanX -= ARROW_MOVE_STEP;
        else viewRotZ -= ARROW_ROTATION_STEP;
        break;
    case GLUT_KEY_RIGHT:
        if (m == GLUT_ACTIVE_ALT) viewPanX += ARROW_MOVE_STEP;
        else viewRotZ += ARROW_ROTATION_STEP;
        break;
    case GLUT_KEY_UP:
        if (m == GLUT_ACTIVE_ALT) {
            viewPanY += ARROW_MOVE_STEP;
        } else if (m == GLUT_ACTIVE_CTRL) {
            viewZoom -= ARROW_MOVE_STEP;
        } else {
            currentFrame = nextFrame(currentFrame);
            endFrameWait();
            pauseAnimation();
        }
        break;
    case GLUT_KEY_DOWN:
        if (m == GLUT_ACTIVE_ALT) {
            viewPanY -= ARROW_MOVE_STEP;
        } else if (m == GLUT_ACTIVE_CTRL) {
            viewZoom += ARROW_MOVE_STEP;
        } else {
            currentFrame = previousFrame(currentFrame);
            endFrameWait();
            pauseAnimation();
        }
        break;
    default:
        // Returns instead of breaking, so that no redraw is asked for.
        return;  // function keys, modifier keys and the like do nothing
    }
    glutPostRedisplay();
}

void mouse(int button, int, int x, int y)
{
    // Press and release alike: the last one decides what a drag does.
    mouseButton = button;
    // Without a fresh starting point the first motion would jump by the distance from the previous
    // drag's end.
    mouseX = x;
    mouseY = y;
}

void motion(int x, int y)
{
    const int dx = x - mouseX;
    const int dy = y - mouseY;
    switch (mouseButton) {
    case GLUT_LEFT_BUTTON: {
        // Whole degrees; the truncating remainder keeps the sign, -359 ... 359.
        const int tz = static_cast<int>(viewRotZ);
        const int tx = static_cast<int>(viewRotX);
        // From 350 with dx -20, 370 leaves 10.
        viewRotZ = static_cast<float>((tz - dx) % 360);
        viewRotX = static_cast<float>((tx + dy) % 360);
        break;
    }
    case GLUT_MIDDLE_BUTTON:
        viewZoom = static_cast<float>(viewZoom + DRAG_ZOOM_FACTOR * dy);
        break;
    case GLUT_RIGHT_BUTTON:
        viewPanX = static_cast<float>(viewPanX + DRAG_PAN_FACTOR * dx);
        // Window y grows downwards, hence the minus: 50 pixels up is dy -50 and adds 0.1.
        viewPanY = static_cast<float>(viewPanY - DRAG_PAN_FACTOR * dy);
        break;
    default:
        break;
    }
    // Moves the starting point on, so that x going 100, 110, 120 counts as 10 and 10, not 10 and
    // 20.
    mouseX = x;
    mouseY = y;
    glutPostRedisplay();
}
