#include "input/input_handling.h"

#include <GL/freeglut.h>

#include <cstdlib>

void keyboard(unsigned char key, int, int)
{
    if (key == 27 || key == 'q') std::exit(0);
    glutPostRedisplay();
}

void special(int, int, int)
{
}

void mouse(int, int, int, int)
{
}

void motion(int, int)
{
}
