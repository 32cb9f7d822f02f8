// The stirrer and the vessel, recorded once as display lists.
#pragma once

#include <GL/glu.h>

constexpr unsigned STIRRER_LIST = 1;  // red shaft with one flat blade
constexpr unsigned VESSEL_LIST = 2;   // closed translucent cylinder

// Records STIRRER_LIST, then VESSEL_LIST.
void buildModels();

// The six faces of an axis-aligned box, each as its own primitive of type.
void drawCuboid(float x0, float x1, float y0, float y1, float z0, float z1, GLenum type);

// A cylinder wall with both end disks on the axis from p1 to p2.
void drawCappedCylinder(GLUquadric* quadric, const float p1[3], const float p2[3], float radius);
