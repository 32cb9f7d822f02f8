// Stand-ins for the few toolkit and GL calls of the input and animation
// callbacks, linked instead of freeglut and libGL, so that the callbacks run
// without a window and every call they make can be checked.
#pragma once

#include <vector>

namespace fakeglut {

using Callback = void (*)();

struct Calls {
    int redisplays = 0;                  // glutPostRedisplay calls
    std::vector<Callback> idleFuncs;     // arguments of glutIdleFunc, in order
    std::vector<unsigned> polygonModes;  // modes passed to glPolygonMode
    std::vector<unsigned> polygonFaces;  // faces passed to glPolygonMode
    std::vector<unsigned> timerDelays;   // milliseconds passed to glutTimerFunc
};

// The input callbacks installed, as glutKeyboardFunc, glutMouseFunc and
// glutMotionFunc were last given them.
extern void (*installedKeyboard)(unsigned char, int, int);
extern void (*installedMouse)(int, int, int, int);
extern void (*installedMotion)(int, int);

// A timer registered with glutTimerFunc and not yet run.
struct PendingTimer {
    void (*callback)(int);
    int value;
};

extern Calls calls;            // what the callbacks called since reset()
extern Callback installedIdle; // the idle callback the toolkit would run now
extern int modifiers;          // what glutGetModifiers reports
extern int windowWidth;        // what glutGet reports for GLUT_WINDOW_WIDTH, pixels
extern int windowHeight;       // and for GLUT_WINDOW_HEIGHT
extern std::vector<PendingTimer> timers;  // registered timers, in order

// Runs the timers registered so far (not those they register) and forgets them.
void runTimers();

// Forgets the calls; the installed idle callback and the modifiers stay.
void reset();

}  // namespace fakeglut
