// Where a scene point lands in the window, against a model that multiplies
// the matrices of glTranslatef, glRotatef, gluPerspective and the viewport as
// their manuals define them; what counts as drawn; and the point found under
// the pointer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "data/frame_store.h"
#include "state/view_projection.h"
#include "store_reset.h"

namespace {

using Matrix = std::array<std::array<long double, 4>, 4>;

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

Matrix identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

Matrix translation(long double x, long double y, long double z)
{
    Matrix m = identity();
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

// glRotate's matrix for a unit axis.
Matrix rotation(long double degrees, long double x, long double y, long double z)
{
    const long double a = degrees * 3.14159265358979323846264338327950288L / 180;
    const long double c = std::cos(a), s = std::sin(a);
    Matrix m = identity();
    m[0] = {x * x * (1 - c) + c, x * y * (1 - c) - z * s, x * z * (1 - c) + y * s, 0};
    m[1] = {y * x * (1 - c) + z * s, y * y * (1 - c) + c, y * z * (1 - c) - x * s, 0};
    m[2] = {x * z * (1 - c) - y * s, y * z * (1 - c) + x * s, z * z * (1 - c) + c, 0};
    return m;
}

// gluPerspective's matrix: f = cot(fovy / 2).
Matrix perspective(long double fovy, long double aspect, long double zNear, long double zFar)
{
    const long double f = 1 / std::tan(fovy * 3.14159265358979323846264338327950288L / 360);
    Matrix m{};
    m[0][0] = f / aspect;
    m[1][1] = f;
    m[2][2] = (zFar + zNear) / (zNear - zFar);
    m[2][3] = 2 * zFar * zNear / (zNear - zFar);
    m[3][2] = -1;
    return m;
}

struct Modelled {
    long double x, y, depth;
    bool inside;  // of the clip volume
};

Modelled model(const ViewTransform& v, int width, int height, float px, float py, float pz)
{
    const Matrix view = product(product(translation(v.panX, v.panY, v.zoom - 2.0f), rotation(v.rotX, 1, 0, 0)),
                                rotation(v.rotZ, 0, 0, 1));
    const Matrix all = product(perspective(6, static_cast<long double>(width) / height, 0.5, 10), view);
    const long double p[4] = {px, py, pz, 1};
    long double clip[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) clip[i] += all[i][k] * p[k];
    const long double w = clip[3];
    const bool inside = w > 0 && std::fabs(clip[0]) <= w && std::fabs(clip[1]) <= w && std::fabs(clip[2]) <= w;
    return {(clip[0] / w + 1) / 2 * width, (clip[1] / w + 1) / 2 * height, w, inside};
}

std::string describe(const ViewTransform& v, int width, int height, float x, float y, float z)
{
    char s[200];
    std::snprintf(s, sizeof s, "view %g %g %g %g %g, window %dx%d, point %g %g %g", v.rotX, v.rotZ, v.panX, v.panY,
                  v.zoom, width, height, x, y, z);
    return s;
}

}  // namespace

TEST(ViewProjection, WindowPositionsAreThoseOfTheMatricesTheRendererAndReshapeSet)
{
    const ViewTransform views[] = {{},
                                   {30, 0, 0, 0, 0},
                                   {0, -45, 0, 0, 0},
                                   {-60, 30, 0, 0, 0},
                                   {12, 365, -0.05f, 0.05f, -0.05f},
                                   {90, 90, 0.01f, -0.02f, 0.3f},
                                   {180, 0, 0, 0, -1.5f}};
    const float points[][3] = {{0, 0, 0}, {0.03f, 0.02f, 0.05f}, {-0.04f, 0.01f, -0.06f}, {0.05f, -0.05f, 0.0123f}};
    const int sizes[][2] = {{450, 550}, {320, 400}, {900, 550}, {1600, 1800}};
    for (const auto& v : views)
        for (const auto& p : points)
            for (const auto& s : sizes) {
                const WindowPosition got = windowPosition(v, s[0], s[1], p[0], p[1], p[2]);
                const Modelled want = model(v, s[0], s[1], p[0], p[1], p[2]);
                const std::string what = describe(v, s[0], s[1], p[0], p[1], p[2]);
                EXPECT_EQ(got.drawn, want.inside) << what;
                EXPECT_NEAR(got.x, static_cast<double>(want.x), 1e-6) << what;
                EXPECT_NEAR(got.y, static_cast<double>(want.y), 1e-6) << what;
                EXPECT_NEAR(got.depth, static_cast<double>(want.depth), 1e-9) << what;
            }
    // The origin in the start-up view: the window's centre, 2 in front of the eye.
    const WindowPosition origin = windowPosition({}, 450, 550, 0, 0, 0);
    EXPECT_EQ(origin.x, 225.0);
    EXPECT_EQ(origin.y, 275.0);
    EXPECT_EQ(origin.depth, 2.0);
}

struct Clipped {
    const char* name;
    ViewTransform view;
    float x, y, z;
    bool drawn;
};

TEST(ViewProjection, OnlyPointsInsideTheClipVolumeAreDrawn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Clipped cases[] = {
        {"behind the eye", {0, 0, 0, 0, 3}, 0, 0, 0, false},
        {"behind the eye, off the axis", {0, 0, 0, 0, 3}, 0.01f, 0.01f, 0, false},
        {"nearer than the near plane", {0, 0, 0, 0, 1.6f}, 0, 0, 0, false},
        {"just beyond the near plane", {0, 0, 0, 0, 1.49f}, 0, 0, 0, true},
        {"beyond the far plane", {0, 0, 0, 0, -8.5f}, 0, 0, 0, false},
        {"just before the far plane", {0, 0, 0, 0, -7.99f}, 0, 0, 0, true},
        {"left of the window", {}, -0.09f, 0, 0, false},
        {"right of the window", {}, 0.09f, 0, 0, false},
        {"above the window", {}, 0, 0.11f, 0, false},
        {"inside near the edge", {}, 0.085f, 0.1f, 0, true},
        {"not a number", {}, nan, 0, 0, false},
    };
    for (const Clipped& c : cases)
        EXPECT_EQ(windowPosition(c.view, 450, 550, c.x, c.y, c.z).drawn, c.drawn) << c.name;
    EXPECT_FALSE(windowPosition({}, 450, 0, 0, 0, 0).drawn) << "a window without pixels";
    EXPECT_FALSE(windowPosition({}, 0, 550, 0, 0, 0).drawn) << "a window without pixels";
}

namespace {

struct Point {
    float x, y, z;
};

// Frame 0 of the store holds the points, frame 1 is empty.
void store(std::initializer_list<Point> points)
{
    testsupport::clearFrameStore();
    forEachFrameArray([](auto& frames) { frames.resize(2); });
    int32_t streak = 0;
    for (const Point& p : points) {
        frameStreakNo[0].push_back(++streak);
        frameX[0].push_back(p.x);
        frameY[0].push_back(p.y);
        frameZ[0].push_back(p.z);
        frameValue[0].push_back(0.5);
    }
    frameCount = 1;
}

class UnderThePointer : public testing::Test {
protected:
    void TearDown() override { testsupport::clearFrameStore(); }
};

struct Reach {
    int x, y;  // the pointer, from the top
    bool found;
};

}  // namespace

TEST_F(UnderThePointer, APointCountsWithinFivePixelsOfThePointersPixelCentre)
{
    store({{0, 0, 0}});  // at (225, 275) from the bottom, the pixel (225, 274) from the top has its corner there
    const Reach cases[] = {
        {225, 275, true},   // 0.71 px
        {229, 275, true},   // 4.53 px
        {230, 275, false},  // 5.52 px
        {220, 275, true},   // 4.53 px
        {219, 275, false},  // 5.52 px
        {228, 271, true},   // 3.5 and 3.5: 4.95 px
        {228, 270, false},  // 3.5 and 4.5: 5.70 px
        {225, 279, true},   // 4.53 px
        {225, 280, false},  // 5.52 px
        {40, 60, false},
    };
    for (const Reach& c : cases) {
        const PointUnderPointer p = pointUnderPointer(0, {}, 450, 550, c.x, c.y);
        EXPECT_EQ(p.found, c.found) << "pointer at " << c.x << ", " << c.y;
        if (p.found) {
            EXPECT_EQ(p.index, 0u);
        }
    }
}

TEST_F(UnderThePointer, OfSeveralTheOneNearestTheEyeIsFound)
{
    store({{0, 0, -0.01f}, {0.0005f, 0, 0.01f}, {0, 0.0005f, 0}});
    EXPECT_EQ(pointUnderPointer(0, {}, 450, 550, 225, 275).index, 1u);
    // Turned over, the other end of the axis faces the eye.
    EXPECT_EQ(pointUnderPointer(0, {180, 0, 0, 0, 0}, 450, 550, 225, 275).index, 0u);
    // The same place twice: the first.
    store({{0.01f, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(pointUnderPointer(0, {}, 450, 550, 225, 275).index, 1u);
}

TEST_F(UnderThePointer, PointsThatAreNotDrawnAreNotFound)
{
    // Behind the eye the origin still divides to the window's centre.
    store({{0, 0, 0}});
    const ViewTransform past{0, 0, 0, 0, 3};
    const WindowPosition behind = windowPosition(past, 450, 550, 0, 0, 0);
    ASSERT_NEAR(behind.x, 225, 1e-9);
    EXPECT_FALSE(pointUnderPointer(0, past, 450, 550, 225, 275).found);
    // A point behind the eye whose position falls near the pointer does not
    // hide one in front.
    store({{0, 0, 2.5f}, {0, 0, 0}});
    EXPECT_EQ(pointUnderPointer(0, {0, 0, 0, 0, 0}, 450, 550, 225, 275).index, 1u);
    // Empty frames and frames the store does not hold.
    EXPECT_FALSE(pointUnderPointer(1, {}, 450, 550, 225, 275).found);
    EXPECT_FALSE(pointUnderPointer(2, {}, 450, 550, 225, 275).found);
    EXPECT_FALSE(pointUnderPointer(-1, {}, 450, 550, 225, 275).found);
}
