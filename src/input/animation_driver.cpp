#include "input/animation_driver.h"

#include <GL/freeglut.h>

#include "app/viewer_state.h"
#include "data/frame_store.h"

void idle()
{
    const int next = currentFrame + 1;
    currentFrame = next >= frameCount ? 0 : next;
    glutPostRedisplay();
}

void visible(int state)
{
    glutIdleFunc(animating && state == GLUT_VISIBLE ? idle : nullptr);
}
