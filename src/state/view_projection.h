// Where a scene point lands in the window: the view transform the renderer
// applies, the perspective that reshape sets and the viewport, worked out
// without a window, so that the keys can find what the picture shows under
// the pointer.
#pragma once

#include <cstddef>

inline constexpr float VIEW_DISTANCE = 2.0f;  // eye to scene origin before zooming, scene units

extern const float fieldOfView;  // vertical field of view, degrees
extern const float nearPlane;    // near clipping distance from the eye, scene units
extern const float farPlane;     // far clipping distance from the eye, scene units

// The view variables of the viewer state, as one value.
struct ViewTransform {
    float rotX = 0.0f, rotZ = 0.0f;  // degrees
    float panX = 0.0f, panY = 0.0f;  // scene units
    float zoom = 0.0f;               // scene units towards the eye
    bool operator==(const ViewTransform&) const = default;
};

// viewRotX ... viewZoom as they are now.
ViewTransform currentView();

// A scene point in the window.
struct WindowPosition {
    bool drawn = false;  // inside the clip volume: in front of the eye, between the near and far planes, and
                         // inside the window, so that GL draws it; x, y and depth mean nothing otherwise
    double x = 0.0;      // window pixels from the left edge
    double y = 0.0;      // window pixels from the bottom edge
    double depth = 0.0;  // distance from the eye along the line of sight, scene units
};

// The point (x, y, z) of the scene, passed to GL as floats as the renderer
// passes it, seen with view in a window of width x height pixels.
WindowPosition windowPosition(const ViewTransform& view, int width, int height, float x, float y, float z);

inline constexpr double POINTER_REACH = 5.0;  // pixels from the pointer within which a point counts as under it

// The point of frame under the pointer at (pointerX, pointerY), window
// pixels from the left and from the top, as the toolkit reports them: of
// the points drawn within POINTER_REACH of the pointer's pixel centre, the
// one nearest the eye (the first of them on a tie).
struct PointUnderPointer {
    bool found = false;
    std::size_t index = 0;  // in the frame
};
PointUnderPointer pointUnderPointer(int frame, const ViewTransform& view, int width, int height, int pointerX,
                                    int pointerY);
