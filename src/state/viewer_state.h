// The viewer state: the process-wide variables through which the toolkit
// callbacks talk to each other.  Plain globals, read and written by name.
#pragma once

// Degrees per radian, 180 / pi with pi as the float 3.1415927, divided in
// double and rounded to float: exactly 57.2957763671875.
inline constexpr float PI_F = 3.1415927f;
extern const float radToDeg;

extern float viewRotX;     // rotation about the x axis, degrees (whole numbers)
extern float viewRotZ;     // rotation about the z axis, degrees (whole numbers)
extern float viewPanX;     // horizontal translation of the scene, scene units
extern float viewPanY;     // vertical translation of the scene, scene units
extern float viewZoom;     // scene moved towards the eye from distance 2, scene units
extern int currentFrame;   // index of the frame shown, 0 ... frameCount
extern float currentTime;  // time of the frame shown, seconds (currentFrame * timeStep)
extern bool animating;     // frames advance in idle time (playing, not paused)
extern int polygonMode;    // GL_FILL or GL_LINE for front and back faces
extern int drawSegments;   // 1: join successive points of a streakline
extern int mouseX;         // pointer x of the last mouse event, pixels from the left
extern int mouseY;         // pointer y of the last mouse event, pixels from the top
extern int mouseButton;    // GLUT button code of the last press or release
