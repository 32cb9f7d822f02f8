#include "render/text_overlay.h"

#include <GL/freeglut.h>

void drawText(const char*, int, int, void*)
{
}
