#include "fake_glut.h"

#include <GL/freeglut.h>

namespace fakeglut {

Calls calls;
Callback installedIdle = nullptr;
int modifiers = 0;

void reset() { calls = Calls{}; }

}  // namespace fakeglut

extern "C" {

void glutPostRedisplay() { ++fakeglut::calls.redisplays; }

void glutIdleFunc(void (*callback)())
{
    fakeglut::calls.idleFuncs.push_back(callback);
    fakeglut::installedIdle = callback;
}

int glutGetModifiers() { return fakeglut::modifiers; }

void glPolygonMode(GLenum face, GLenum mode)
{
    fakeglut::calls.polygonFaces.push_back(face);
    fakeglut::calls.polygonModes.push_back(mode);
}

}  // extern "C"
