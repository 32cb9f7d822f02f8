// The fixed GL state of the viewer's window, the projection that reshape
// keeps in step with the window's size, what the model lists leave behind
// and what drawText and the legend restore, read back from a real GLUT
// window on Mesa.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "render/gl_state.h"
#include "render/legend.h"
#include "render/models.h"
#include "render/text_overlay.h"
#include "state/viewer_state.h"
#include "viewer_window.h"

using testsupport::handleEvents;
using testsupport::openTestWindow;

namespace {

using Matrix = std::array<double, 16>;  // column-major, as GL returns it

Matrix matrixOf(GLenum which)
{
    Matrix m{};
    glGetDoublev(which, m.data());
    return m;
}

std::array<int, 4> viewport()
{
    std::array<int, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// Resizes the window through the toolkit and handles its events until the
// window has the size and the reshape callback has set the viewport to it,
// for at most 20 seconds; true when it got there.
bool resizeWindow(int width, int height)
{
    glutReshapeWindow(width, height);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::array<int, 4> wanted{0, 0, width, height};
    do {
        handleEvents();
        if (glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height && viewport() == wanted)
            return true;
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
}

// Every test starts from the window as the viewer opens it: 450 x 550, its
// viewport and projection, the modelview identity; so that none depends on
// the size or matrices another left behind, in any order.  What initGL set
// up is left alone, for the first test to check; a test that changes it
// puts it back.
class GlState : public testing::Test {
protected:
    static void SetUpTestSuite() { openTestWindow(); }
    void SetUp() override
    {
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_TRUE(resizeWindow(450, 550)) << "the window did not come back to 450 x 550";
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        reshape(450, 550);
        glLoadIdentity();
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

int integerOf(GLenum which)
{
    GLint v = 0;
    glGetIntegerv(which, &v);
    return v;
}

// gluPerspective's matrix written out from its definition: f = cot(fovy/2).
Matrix perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    const double f = 1.0 / std::tan(fovyDegrees / 2.0 * M_PI / 180.0);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

// GL keeps its matrices in single precision.
void expectNearMatrix(const Matrix& expected, const Matrix& actual, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6 * std::fabs(expected[i]) + 1e-12) << what << ", element " << i;
}

}  // namespace

TEST_F(GlState, InitGLEnablesDepthColourMaterialBlendingAndOneLight)
{
    struct Capability {
        const char* name;
        GLenum cap;
        bool enabled;
    };
    const Capability capabilities[] = {
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, true}, {"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL, true},
        {"GL_BLEND", GL_BLEND, true},           {"GL_CULL_FACE", GL_CULL_FACE, false},
        {"GL_LIGHTING", GL_LIGHTING, true},     {"GL_LIGHT0", GL_LIGHT0, true},
        {"GL_LIGHT1", GL_LIGHT1, false},        {"GL_POINT_SMOOTH", GL_POINT_SMOOTH, false},
        {"GL_NORMALIZE", GL_NORMALIZE, false},
    };
    for (const Capability& c : capabilities) EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.enabled) << c.name;

    EXPECT_EQ(integerOf(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integerOf(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    GLint polygonModes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    EXPECT_EQ(polygonModes[0], GL_FILL);
    EXPECT_EQ(polygonModes[1], GL_FILL);

    float diffuse[4], position[4];
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    const float expectedDiffuse[4] = {1, 1, 1, 0};
    const float expectedPosition[4] = {1, 1, 4, 0};  // eye coordinates: given under the identity
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(diffuse[i], expectedDiffuse[i]) << "diffuse " << i;
        EXPECT_EQ(position[i], expectedPosition[i]) << "position " << i;
    }

    // The defaults the picture relies on are left as they are.
    EXPECT_EQ(integerOf(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
    EXPECT_EQ(integerOf(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(integerOf(GL_LIGHT_MODEL_TWO_SIDE), GL_FALSE);
    EXPECT_EQ(integerOf(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integerOf(GL_SHADE_MODEL), GL_SMOOTH);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(clear[i], 1.0f) << "clear colour " << i;
}

TEST_F(GlState, ReshapeSetsTheViewportAndANarrowPerspectiveFromTheIdentity)
{
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{450, 550}, Size{800, 300}, Size{1, 1000}, Size{1000, 1}}) {
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        // Something on the projection stack and in the modelview, which
        // reshape must replace and leave alone respectively.
        glMatrixMode(GL_PROJECTION);
        glTranslated(3, 4, 5);
        glMatrixMode(GL_MODELVIEW);
        glTranslated(0.25, -0.5, 1);
        const Matrix modelview = matrixOf(GL_MODELVIEW_MATRIX);

        reshape(s.width, s.height);

        EXPECT_EQ(viewport(), (std::array<int, 4>{0, 0, s.width, s.height})) << what;
        EXPECT_EQ(integerOf(GL_MATRIX_MODE), GL_MODELVIEW) << what;
        EXPECT_EQ(matrixOf(GL_MODELVIEW_MATRIX), modelview) << what;
        expectNearMatrix(perspective(6.0, double(s.width) / double(s.height), 0.5, 10.0),
                         matrixOf(GL_PROJECTION_MATRIX), what);
        glLoadIdentity();
    }
    // The start-up window: a vertical field of 6 degrees spans
    // 2 * 2 * tan(3 degrees) = 0.2096 scene units at the viewing distance 2.
    reshape(450, 550);
    const Matrix p = matrixOf(GL_PROJECTION_MATRIX);
    EXPECT_NEAR(2.0 * 2.0 / p[5], 0.2096, 1e-4);
    EXPECT_NEAR(p[5] / p[0], 450.0 / 550.0, 1e-6);
}

TEST_F(GlState, SeveralResizesLeaveWhatOneResizeToTheFinalSizeLeaves)
{
    // Real resizes through the toolkit, then a height of 0, which must not
    // stop the program, then the final size.
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{200, 700}, std::pair{333, 222}})
        ASSERT_TRUE(resizeWindow(w, h)) << "the viewport after resizing to " << w << " x " << h << ": "
                                        << viewport()[2] << " x " << viewport()[3];
    reshape(120, 0);
    reshape(0, 0);
    EXPECT_EQ(viewport(), (std::array<int, 4>{0, 0, 0, 0}));
    reshape(333, 222);
    const Matrix afterSeveral = matrixOf(GL_PROJECTION_MATRIX);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    reshape(333, 222);
    EXPECT_EQ(matrixOf(GL_PROJECTION_MATRIX), afterSeveral);
    EXPECT_EQ(viewport(), (std::array<int, 4>{0, 0, 333, 222}));
    expectNearMatrix(perspective(6.0, 333.0 / 222.0, 0.5, 10.0), afterSeveral, "333 x 222");
}

TEST_F(GlState, EachModelListLeavesItsColourAndTheMatrixAsItFoundIt)
{
    struct List {
        const char* name;
        unsigned id;
        float colour[4];
    };
    const List lists[] = {{"STIRRER_LIST", STIRRER_LIST, {1, 0, 0, 1}}, {"VESSEL_LIST", VESSEL_LIST, {1, 1, 1, 0.2f}}};
    EXPECT_EQ(STIRRER_LIST, 1u);
    EXPECT_EQ(VESSEL_LIST, 2u);
    for (const List& l : lists) {
        ASSERT_TRUE(glIsList(l.id)) << l.name;
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        glTranslatef(0.1f, 0.2f, -2.0f);
        glRotatef(30, 1, 0, 0);
        const Matrix before = matrixOf(GL_MODELVIEW_MATRIX);
        glCallList(l.id);
        EXPECT_EQ(matrixOf(GL_MODELVIEW_MATRIX), before) << l.name;
        EXPECT_EQ(integerOf(GL_MODELVIEW_STACK_DEPTH), 1) << l.name;
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(colour[i], l.colour[i]) << l.name << " colour " << i;
        glLoadIdentity();
    }
    // Nothing else holds a list.
    EXPECT_FALSE(glIsList(3));
}

TEST_F(GlState, ACappedCylinderWithoutAQuadricDrawsNothingAndChangesNoMatrix)
{
    // gluNewQuadric gives null when memory runs out.
    const float p1[3] = {0, 0, -0.06f}, p2[3] = {0, 0, 0.06f};
    const Matrix before = matrixOf(GL_MODELVIEW_MATRIX);
    drawCappedCylinder(nullptr, p1, p2, 0.05f);
    EXPECT_EQ(matrixOf(GL_MODELVIEW_MATRIX), before);
    EXPECT_EQ(integerOf(GL_MODELVIEW_STACK_DEPTH), 1);
}

TEST_F(GlState, DrawTextStartsLines18PixelsApartAndRestoresWhatItChanged)
{
    void* font = GLUT_BITMAP_8_BY_13;
    auto width = [&](const char* s) {
        int sum = 0;
        for (; *s; ++s) sum += glutBitmapWidth(font, static_cast<unsigned char>(*s));
        return sum;
    };
    struct Case {
        const char* text;
        int x, y;
        float rasterX, rasterY;  // where the raster position ends
    };
    const Case cases[] = {
        {"", 2, 2, 2, 2},
        {"ab", 10, 100, float(10 + width("ab")), 100},
        // The line break moves to the next line's start and is drawn there as a glyph.
        {"a\nb", 10, 100, float(10 + width("\nb")), 82},
        {"a\nb\ncd", 40, 300, float(40 + width("\ncd")), 264},
    };
    for (const Case& c : cases) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glTranslated(0.5, 0.25, 0);
        const Matrix projection = matrixOf(GL_PROJECTION_MATRIX);
        glMatrixMode(GL_MODELVIEW);
        glTranslated(0.1, 0.2, -2);
        const Matrix modelview = matrixOf(GL_MODELVIEW_MATRIX);
        glDisable(GL_DEPTH_TEST);

        drawText(c.text, c.x, c.y, font);

        const std::string what = std::string("text \"") + c.text + "\"";
        float raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        EXPECT_NEAR(raster[0], c.rasterX, 1e-3) << what;
        EXPECT_NEAR(raster[1], c.rasterY, 1e-3) << what;
        // Black, lit from the black material: readable on the white background.
        float rasterColour[4];
        glGetFloatv(GL_CURRENT_RASTER_COLOR, rasterColour);
        EXPECT_EQ(rasterColour[0], 0.0f) << what;
        EXPECT_EQ(rasterColour[1], 0.0f) << what;
        EXPECT_EQ(rasterColour[2], 0.0f) << what;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << what;
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << what;
        EXPECT_EQ(integerOf(GL_MATRIX_MODE), GL_MODELVIEW) << what;
        EXPECT_EQ(matrixOf(GL_MODELVIEW_MATRIX), modelview) << what;
        EXPECT_EQ(matrixOf(GL_PROJECTION_MATRIX), projection) << what;
        EXPECT_EQ(integerOf(GL_MODELVIEW_STACK_DEPTH), 1) << what;
        EXPECT_EQ(integerOf(GL_PROJECTION_STACK_DEPTH), 2) << what;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // The window's size is asked for on every call: after a resize a pixel
    // position still means that distance from the lower-left corner.
    ASSERT_TRUE(resizeWindow(300, 200));
    drawText("", 30, 40, font);
    float raster[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    EXPECT_NEAR(raster[0], 30.0f, 1e-3);
    EXPECT_NEAR(raster[1], 40.0f, 1e-3);
}

// The legend draws flat and filled over the scene, then hands back what the
// next picture's scene expects: the user's polygon mode, light and depth
// test, the matrices as they were.
TEST_F(GlState, TheLegendLeavesTheUsersPolygonModeLightAndDepthTestAsItFoundThem)
{
    for (const int mode : {GL_LINE, GL_FILL}) {
        polygonMode = mode;
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(mode));
        glTranslated(0.1, 0.2, -2);
        const Matrix modelview = matrixOf(GL_MODELVIEW_MATRIX);
        const Matrix projection = matrixOf(GL_PROJECTION_MATRIX);

        drawLegend();

        const std::string what = mode == GL_LINE ? "wire-frame" : "filled";
        GLint modes[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], mode) << what << ", front faces";
        EXPECT_EQ(modes[1], mode) << what << ", back faces";
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << what;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << what;
        EXPECT_EQ(integerOf(GL_MATRIX_MODE), GL_MODELVIEW) << what;
        EXPECT_EQ(matrixOf(GL_MODELVIEW_MATRIX), modelview) << what;
        EXPECT_EQ(matrixOf(GL_PROJECTION_MATRIX), projection) << what;
        glLoadIdentity();
    }
    polygonMode = GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}
