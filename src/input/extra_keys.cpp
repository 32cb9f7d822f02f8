#include "input/extra_keys.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>

#include "data/console_text.h"
#include "data/frame_store.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "state/frame_steps.h"
#include "state/key_state.h"
#include "state/presentation.h"
#include "state/view_projection.h"
#include "state/viewer_state.h"

namespace {

const int PAGE_STEP = 10;  // frames per Page Down or Page Up
const unsigned char KEY_BACKSPACE = 8;
const unsigned char KEY_ENTER = 13;
const long long TYPED_BOUND = 1LL << 40;  // past every frame; typed numbers stop growing there

// A jump is a frame step: the frames stop.
void jumpTo(int frame)
{
    currentFrame = frame;
    endFrameWait();
    pauseAnimation();
    glutPostRedisplay();
}

long long typedNumber(const std::string& digits)
{
    long long n = 0;
    for (char c : digits) n = std::min(n * 10 + (c - '0'), TYPED_BOUND);
    return n;
}

// freeglut reports the modifier keys themselves as special keys; pressing
// Shift on the way to a digit must not end the entry.
bool isModifierKey(int key)
{
    return key == GLUT_KEY_NUM_LOCK || (key >= GLUT_KEY_SHIFT_L && key <= GLUT_KEY_SUPER_R);
}

// One line on standard output for the point under the pointer at (x, y),
// and the mark on it; a reading that finds none takes the old mark away.
void readValueAt(int x, int y)
{
    pauseAnimation();
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    const ViewTransform view = currentView();
    const PointUnderPointer p = pointUnderPointer(currentFrame, view, width, height, x, y);
    if (p.found) {
        const int f = currentFrame;
        valueMark = {true, f, p.index, frameStreakNo[f][p.index], frameX[f][p.index], frameY[f][p.index],
                     frameZ[f][p.index], frameValue[f][p.index], view, width, height};
        consolePrintf(stdout, "# Punkt Frame %d Streakline %d Index %zu x %g y %g z %g Wert %g\n", f,
                      static_cast<int>(valueMark.streak), valueMark.index, valueMark.x, valueMark.y, valueMark.z,
                      valueMark.value);
    } else {
        valueMark.shown = false;
        consolePrintf(stdout, "# Kein Punkt Frame %d Pixel %d %d\n", currentFrame, x, y);
    }
    std::fflush(stdout);
    glutPostRedisplay();
}

// c: the next colour map, after the last the first again; said on standard error.
void nextColourMap()
{
    colourMap = static_cast<ColourMap>((colourMap + 1) % COLOUR_MAP_COUNT);
    std::fflush(stdout);
    consolePrintf(stderr, "# Farbskala %s\n", colourMapName(colourMap));
    glutPostRedisplay();
}

// l: the log scale on or off; where it cannot be used, why, and nothing changes.
void toggleLogScale()
{
    std::fflush(stdout);
    if (!logScale) {
        const std::string fault = logScaleFault();
        if (!fault.empty()) {
            consolePutsComposed("# Keine logarithmische Skala: " + fault + "\n", stderr);
            return;
        }
    }
    logScale = !logScale;
    consolePrintf(stderr, "# Farben %s\n", logScale ? "logarithmisch" : "linear");
    glutPostRedisplay();
}

}  // namespace

void extraKeyboard(unsigned char key, int x, int y)
{
    if (key >= '0' && key <= '9') {
        typedFrame += static_cast<char>(key);
        glutPostRedisplay();
        return;
    }
    if (!typedFrame.empty()) {
        if (key == KEY_BACKSPACE) {
            typedFrame.pop_back();
            glutPostRedisplay();
            return;
        }
        const long long typed = typedNumber(typedFrame);
        typedFrame.clear();
        if (key == KEY_ENTER) {
            jumpTo(loopFrameNamed(typed));
            return;
        }
        // Any other key ends the entry and does what it always does.
    }
    switch (key) {
    case 's':
        ++picturesAsked;  // saved from the next picture drawn
        glutPostRedisplay();
        break;
    case 'v':
        readValueAt(x, y);
        break;
    case 'c':
        nextColourMap();
        break;
    case 'l':
        toggleLogScale();
        break;
    default:
        keyboard(key, x, y);
        break;
    }
}

void extraSpecial(int key, int x, int y)
{
    if (!isModifierKey(key) && !typedFrame.empty()) {
        typedFrame.clear();
        glutPostRedisplay();  // the digits go from the picture
    }
    switch (key) {
    case GLUT_KEY_HOME:
        jumpTo(0);
        break;
    case GLUT_KEY_END:
        jumpTo(lastLoopFrame());
        break;
    case GLUT_KEY_PAGE_DOWN:
        jumpTo(loopFrameAfter(currentFrame, PAGE_STEP));
        break;
    case GLUT_KEY_PAGE_UP:
        jumpTo(loopFrameAfter(currentFrame, -PAGE_STEP));
        break;
    default:
        special(key, x, y);
        break;
    }
}
