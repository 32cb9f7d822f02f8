#include "state/viewer_state.h"

#include <GL/gl.h>

// Constant-initialised, so it holds its value before any other start-up code.
constinit const float radToDeg = static_cast<float>(180.0 / static_cast<double>(PI_F));

float viewRotX = 0.0f;
float viewRotZ = 0.0f;
float viewPanX = 0.0f;
float viewPanY = 0.0f;
float viewZoom = 0.0f;
int currentFrame = 0;
float currentTime = 0.0f;
bool animating = true;
int polygonMode = GL_FILL;
int drawSegments = 1;
int mouseX = 0;
int mouseY = 0;
int mouseButton = 0;  // GLUT_LEFT_BUTTON
