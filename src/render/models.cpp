#include "render/models.h"

#include <GL/gl.h>

#include <cmath>

#include "state/vessel.h"
#include "state/viewer_state.h"

namespace {

// The faces of a box: corners (indices into the corner table built from the
// bounds) in drawing order, and the outward normal.
struct CuboidFace {
    int corner[4];
    float normal[3];
};

constexpr CuboidFace CUBOID_FACES[6] = {
    {{0, 1, 2, 3}, {0.0f, 0.0f, -1.0f}},  // z = z0
    {{3, 2, 6, 7}, {0.0f, 1.0f, 0.0f}},   // y = y1
    {{7, 6, 5, 4}, {0.0f, 0.0f, 1.0f}},   // z = z1
    {{4, 5, 1, 0}, {0.0f, -1.0f, 0.0f}},  // y = y0
    {{5, 6, 2, 1}, {1.0f, 0.0f, 0.0f}},   // x = x1
    {{7, 4, 0, 3}, {-1.0f, 0.0f, 0.0f}},  // x = x0
};

constexpr int MODEL_SLICES = 18;     // around the axis, for walls and end disks
constexpr int WALL_STACKS = 1;       // the wall is one quad from end to end
constexpr int DISK_LOOPS = 2;        // rings of each end disk

// Sizes in scene units.  Shaft and vessel share one axis along z, centred on
// the origin; the blade reaches from the axis towards -x, to just short of
// the vessel's wall.
constexpr float AXIS_HALF_LENGTH = static_cast<float>(VESSEL_HALF_HEIGHT);  // shaft and vessel: half their length
constexpr float SHAFT_RADIUS = 0.015f;
constexpr float BLADE_REACH = 0.049f;       // from the axis, along -x
constexpr float BLADE_HALF_THICKNESS = 0.005f;  // along y
constexpr float BLADE_HALF_HEIGHT = 0.02f;      // along z

// Colours with alpha: the stirrer opaque red, the vessel white at 20 %.
constexpr double STIRRER_RGBA[4] = {1.0, 0.0, 0.0, 1.0};
constexpr double VESSEL_RGBA[4] = {1.0, 1.0, 1.0, 0.2};

}  // namespace

void buildModels()
{
    const float bottom[3] = {0.0f, 0.0f, -AXIS_HALF_LENGTH};
    const float top[3] = {0.0f, 0.0f, AXIS_HALF_LENGTH};

    glNewList(STIRRER_LIST, GL_COMPILE);
    glColor4d(STIRRER_RGBA[0], STIRRER_RGBA[1], STIRRER_RGBA[2], STIRRER_RGBA[3]);
    GLUquadric* shaft = gluNewQuadric();
    drawCappedCylinder(shaft, bottom, top, SHAFT_RADIUS);
    gluDeleteQuadric(shaft);
    drawCuboid(-BLADE_REACH, 0.0f, -BLADE_HALF_THICKNESS, BLADE_HALF_THICKNESS, -BLADE_HALF_HEIGHT,
               BLADE_HALF_HEIGHT, GL_QUADS);
    glEndList();

    glNewList(VESSEL_LIST, GL_COMPILE);
    glColor4d(VESSEL_RGBA[0], VESSEL_RGBA[1], VESSEL_RGBA[2], VESSEL_RGBA[3]);
    GLUquadric* vessel = gluNewQuadric();
    drawCappedCylinder(vessel, bottom, top, static_cast<float>(VESSEL_RADIUS));
    gluDeleteQuadric(vessel);
    glEndList();
}

void drawCuboid(float x0, float x1, float y0, float y1, float z0, float z1, GLenum type)
{
    const float corners[8][3] = {
        {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1},
    };
    for (int f = 5; f >= 0; --f) {
        const CuboidFace& face = CUBOID_FACES[f];
        glBegin(type);
        glNormal3fv(face.normal);
        for (int c : face.corner) glVertex3fv(corners[c]);
        glEnd();
    }
}

void drawCappedCylinder(GLUquadric* quadric, const float p1[3], const float p2[3], float radius)
{
    // gluNewQuadric gives null when memory runs out; GLU would crash on it.
    if (quadric == nullptr) return;
    const double dx = static_cast<double>(p2[0]) - static_cast<double>(p1[0]);
    const double dy = static_cast<double>(p2[1]) - static_cast<double>(p1[1]);
    const double dz = static_cast<double>(p2[2]) - static_cast<double>(p1[2]);
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double azimuth = std::atan2(dy, dx);                          // radians
    const double elevation = std::atan2(dz, std::sqrt(dx * dx + dy * dy));  // radians

    // GLU builds the cylinder along +z from the origin: turn +z onto p2 - p1.
    glPushMatrix();
    glTranslatef(p1[0], p1[1], p1[2]);
    glRotatef(static_cast<float>(azimuth * radToDeg), 0.0f, 0.0f, 1.0f);
    glRotatef(static_cast<float>(90.0 - elevation * radToDeg), 0.0f, 1.0f, 0.0f);
    gluCylinder(quadric, radius, radius, length, MODEL_SLICES, WALL_STACKS);

    // The half turn makes the disk at p1 face away from the wall.
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    gluDisk(quadric, 0.0, radius, MODEL_SLICES, DISK_LOOPS);
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);

    glTranslatef(0.0f, 0.0f, static_cast<float>(length));
    gluDisk(quadric, 0.0, radius, MODEL_SLICES, DISK_LOOPS);
    glPopMatrix();
}
