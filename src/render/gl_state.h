// Fixed GL state of the window and the perspective projection.
#pragma once

#include "state/view_projection.h"  // fieldOfView, nearPlane, farPlane

extern const float lightDiffuse[4];   // diffuse colour of light 0 (r, g, b, a)
extern const float lightPosition[4];  // direction of light 0 in eye coordinates (w = 0)

// Depth test, colour material, blending, filled polygons and light 0.
void initGL();

// Reshape callback: viewport and projection for a window of width x height pixels.
void reshape(int width, int height);
