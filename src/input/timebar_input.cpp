#include "input/timebar_input.h"

#include <GL/freeglut.h>

#include "data/frame_store.h"
#include "input/animation_driver.h"
#include "input/extra_keys.h"
#include "input/input_handling.h"
#include "input/play_speed.h"
#include "state/frame_steps.h"
#include "state/key_state.h"
#include "state/timebar_geometry.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {

// freeglut reports a notch of the wheel as a press and a release of these.
const int WHEEL_UP = 3;
const int WHEEL_DOWN = 4;

void (*keysUnderneath)(unsigned char, int, int) = keyboard;  // the keyboard callback the speed keys lie over

TimebarGeometry windowTimebar()
{
    return timebarGeometry(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
}

// The frame under the pointer's column; the picture follows.
void scrubTo(int x)
{
    currentFrame = timebarFrameAtColumn(windowTimebar(), x, frameCount);
    glutPostRedisplay();
}

}  // namespace

void timebarMouse(int button, int state, int x, int y)
{
    if (button == WHEEL_UP || button == WHEEL_DOWN) {
        if (state == GLUT_DOWN) {
            currentFrame = button == WHEEL_UP ? nextFrame(currentFrame) : previousFrame(currentFrame);
            pauseAnimation();
            glutPostRedisplay();
        }
        return;
    }
    if (button == GLUT_LEFT_BUTTON) {
        if (state == GLUT_DOWN && !scrubbing &&
            onTimebar(windowTimebar(), x, y, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT))) {
            scrubbing = true;
            pauseAnimation();
            scrubTo(x);
            return;
        }
        if (state == GLUT_UP && scrubbing) {
            scrubbing = false;  // the frame stays, paused
            return;
        }
    }
    mouse(button, state, x, y);
}

void timebarMotion(int x, int y)
{
    if (scrubbing) scrubTo(x);
    else motion(x, y);
}

void timebarKeyboard(unsigned char key, int x, int y)
{
    void (*speedKey)() = nullptr;
    switch (key) {
    case '+':
        speedKey = playFaster;
        break;
    case '-':
        speedKey = playSlower;
        break;
    case '*':
        speedKey = playAtStartSpeed;
        break;
    case 'b':
        speedKey = turnPlayDirection;
        break;
    default:
        keysUnderneath(key, x, y);
        return;
    }
    // Like any other key, it ends the digits typed towards a jump.
    if (!typedFrame.empty()) {
        typedFrame.clear();
        glutPostRedisplay();
    }
    speedKey();
}

void registerTimebarCallbacks(bool withKeys)
{
    keysUnderneath = withKeys ? extraKeyboard : keyboard;
    glutKeyboardFunc(timebarKeyboard);
    glutMouseFunc(timebarMouse);
    glutMotionFunc(timebarMotion);
}
