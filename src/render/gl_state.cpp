#include "render/gl_state.h"

#include <GL/gl.h>
#include <GL/glu.h>

const float fieldOfView = 6.0f;
const float nearPlane = 0.5f;
const float farPlane = 10.0f;
const float lightDiffuse[4] = {1.0f, 1.0f, 1.0f, 0.0f};
const float lightPosition[4] = {1.0f, 1.0f, 4.0f, 0.0f};

void initGL()
{
    glEnable(GL_DEPTH_TEST);
}

void reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView, static_cast<double>(width) / static_cast<double>(height), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
}
