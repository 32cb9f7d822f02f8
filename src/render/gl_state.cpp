#include "render/gl_state.h"

#include <GL/gl.h>
#include <GL/glu.h>

const float lightDiffuse[4] = {1.0f, 1.0f, 1.0f, 0.0f};
const float lightPosition[4] = {1.0f, 1.0f, 4.0f, 0.0f};

void initGL()
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    // Given while the modelview matrix is the identity, and never again: the
    // light stays fixed to the viewer however the scene is turned.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A height of 0 gives an infinite (or NaN) aspect: an empty viewport
    // until the next reshape.
    gluPerspective(fieldOfView, static_cast<double>(width) / static_cast<double>(height), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
}
