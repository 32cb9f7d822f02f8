/*
 * Records what the callbacks under test ask of GLUT and GL, and answers their queries with values
 * a test has set. All state is in the globals of namespace fakeglut, which the extern "C"
 * functions below fill or read. None of those functions runs a callback: an installed one is only
 * stored, and a timer waits until the test calls runTimers().
 */
#include "fake_glut.h"

#include <GL/freeglut.h>

namespace fakeglut {

Calls calls;
Callback installedIdle = nullptr;
int modifiers = 0;
int windowWidth = 450;
int windowHeight = 550;
std::vector<PendingTimer> timers;
void (*installedKeyboard)(unsigned char, int, int) = nullptr;
void (*installedMouse)(int, int, int, int) = nullptr;
void (*installedMotion)(int, int) = nullptr;

void reset() { calls = Calls{}; }

void runTimers()
{
    // The list is emptied before the first callback runs, so a callback that calls glutTimerFunc
    // again adds to the new list, not to the one being walked. Its timer waits for the next
    // runTimers().
    std::vector<PendingTimer> due;
    due.swap(timers);
    for (const PendingTimer& t : due) t.callback(t.value);
}

}  // namespace fakeglut

extern "C" {

void glutPostRedisplay() { ++fakeglut::calls.redisplays; }

void glutIdleFunc(void (*callback)())
{
    fakeglut::calls.idleFuncs.push_back(callback);
    fakeglut::installedIdle = callback;
}

int glutGetModifiers() { return fakeglut::modifiers; }

int glutGet(GLenum what)
{
    if (what == GLUT_WINDOW_WIDTH) return fakeglut::windowWidth;
    if (what == GLUT_WINDOW_HEIGHT) return fakeglut::windowHeight;
    return 0;
}

void glutTimerFunc(unsigned int milliseconds, void (*callback)(int), int value)
{
    fakeglut::calls.timerDelays.push_back(milliseconds);
    fakeglut::timers.push_back({callback, value});
}

void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) { fakeglut::installedKeyboard = callback; }
void glutMouseFunc(void (*callback)(int, int, int, int)) { fakeglut::installedMouse = callback; }
void glutMotionFunc(void (*callback)(int, int)) { fakeglut::installedMotion = callback; }

void glPolygonMode(GLenum face, GLenum mode)
{
    fakeglut::calls.polygonFaces.push_back(face);
    fakeglut::calls.polygonModes.push_back(mode);
}

}  // extern "C"
