#include "input/animation_driver.h"

#include <GL/freeglut.h>

#include "state/frame_steps.h"
#include "state/viewer_state.h"

void idle()
{
    currentFrame = nextFrame(currentFrame);
    glutPostRedisplay();
}

void visible(int state)
{
    glutIdleFunc(animating && state == GLUT_VISIBLE ? idle : nullptr);
}
