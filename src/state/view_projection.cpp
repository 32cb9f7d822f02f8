#include "state/view_projection.h"

#include <cmath>

#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "state/viewer_state.h"

const float fieldOfView = 6.0f;
const float nearPlane = 0.5f;
const float farPlane = 10.0f;

namespace {

constexpr double DEGREES = 3.14159265358979323846 / 180.0;  // radians per degree

}  // namespace

ViewTransform currentView()
{
    return {viewRotX, viewRotZ, viewPanX, viewPanY, viewZoom};
}

WindowPosition windowPosition(const ViewTransform& view, int width, int height, float x, float y, float z)
{
    // Eye coordinates: glRotatef about z, then about x, then glTranslatef,
    // applied to the point in the reverse order of the calls.
    const double cz = std::cos(view.rotZ * DEGREES), sz = std::sin(view.rotZ * DEGREES);
    const double x1 = cz * x - sz * y, y1 = sz * x + cz * y, z1 = z;
    const double cx = std::cos(view.rotX * DEGREES), sx = std::sin(view.rotX * DEGREES);
    const double y2 = cx * y1 - sx * z1, z2 = sx * y1 + cx * z1;
    // The renderer subtracts the distance in float.
    const double ex = x1 + view.panX, ey = y2 + view.panY, ez = z2 + static_cast<double>(view.zoom - VIEW_DISTANCE);

    // Clip coordinates, as gluPerspective's matrix gives them.
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double half = static_cast<double>(fieldOfView) / 2 * DEGREES;
    const double f = std::cos(half) / std::sin(half);
    const double n = nearPlane, fa = farPlane;
    const double clipX = f / aspect * ex;
    const double clipY = f * ey;
    const double clipZ = (fa + n) / (n - fa) * ez + 2 * fa * n / (n - fa);
    const double w = -ez;

    WindowPosition p;
    // GL draws a point only where its vertex lies inside the clip volume; a
    // point behind the eye has w <= 0 and fails every test, as does NaN.
    p.drawn = width > 0 && height > 0 && w > 0 && std::fabs(clipX) <= w && std::fabs(clipY) <= w &&
              std::fabs(clipZ) <= w;
    p.x = (clipX / w + 1) / 2 * width;
    p.y = (clipY / w + 1) / 2 * height;
    p.depth = w;
    return p;
}

PointUnderPointer pointUnderPointer(int frame, const ViewTransform& view, int width, int height, int pointerX,
                                    int pointerY)
{
    PointUnderPointer best;
    if (frame < 0 || static_cast<std::size_t>(frame) >= frameX.size()) return best;
    frameNeeded(frame);
    // The centre of the pointer's pixel, from the bottom as GL counts.
    const double px = pointerX + 0.5;
    const double py = height - pointerY - 0.5;
    const auto& xs = frameX[frame];
    const auto& ys = frameY[frame];
    const auto& zs = frameZ[frame];
    double nearest = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const WindowPosition p = windowPosition(view, width, height, static_cast<float>(xs[i]),
                                                static_cast<float>(ys[i]), static_cast<float>(zs[i]));
        if (!p.drawn || std::hypot(p.x - px, p.y - py) > POINTER_REACH) continue;
        if (!best.found || p.depth < nearest) {
            best.found = true;
            best.index = i;
            nearest = p.depth;
        }
    }
    return best;
}
