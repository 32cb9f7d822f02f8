#include "render/models.h"

#include <GL/gl.h>

void buildModels()
{
}

void drawCuboid(float, float, float, float, float, float, GLenum)
{
}

void drawCappedCylinder(GLUquadric*, const float*, const float*, float)
{
}
