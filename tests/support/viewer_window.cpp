/*
 * Opens the viewer's window inside the test process and reads its pixels back through X.
 * openTestWindow sets up the display, the window and the callbacks, then pumps events until the
 * flags set by those callbacks and the window position show it is ready. grabWindow needs that
 * window's GL context to be current, and returns a Picture with rows from the top, while
 * Picture::at counts y from the bottom.
 */
#include "viewer_window.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>

#include "app/startup.h"
#include "render/gl_state.h"
#include "xvfb.h"

namespace testsupport {

namespace {

bool windowShown = false;     // the visibility callback reported GLUT_VISIBLE
bool windowReshaped = false;  // the reshape callback ran

void reshapeAndNote(int width, int height)
{
    // The viewer's own reshape runs first, so the flag means its work is done.
    reshape(width, height);
    windowReshaped = true;
}

void noteVisibility(int state)
{
    if (state == GLUT_VISIBLE) windowShown = true;
}

void drawNothing()
{
}

}  // namespace

// Outside the picture the result is -1 in each channel, which no stored byte can equal. In a
// picture of 4 x 3, at(1, 0) reads the last row, from index (2 * 4 + 1) * 3 = 27.
Rgb Picture::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    const size_t i = (static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture pictureFromRgb(int width, int height, const std::string& bytes)
{
    Picture p;
    // Bytes that do not fit the size give an empty picture.
    if (bytes.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return p;
    p.width = width;
    p.height = height;
    p.rgb.assign(bytes.begin(), bytes.end());
    return p;
}

void openTestWindow(int width, int height)
{
    // Must come before the window is opened, since it sets the DISPLAY that the toolkit connects
    // to.
    usePrivateDisplay();
    static int argc = 1;
    static char name[] = "quirlwerk-test";
    static char* argv[] = {name, nullptr};
    openViewerWindow(&argc, argv, width, height);
    // GLUT ties callbacks to the current window, so these can be set only once it exists.
    glutReshapeFunc(reshapeAndNote);
    glutDisplayFunc(drawNothing);
    glutVisibilityFunc(noteVisibility);
    // Without a window manager the window lands at (-1, -1), partly off the
    // screen, where X cannot read it back.
    glutPositionWindow(0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(windowShown && windowReshaped && glutGet(GLUT_WINDOW_X) == 0 && glutGet(GLUT_WINDOW_Y) == 0)) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the test window did not appear");
        glutMainLoopEvent();
    }
}

void handleEvents()
{
    glutMainLoopEvent();
}

Picture grabWindow()
{
    glFinish();
    Display* display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    // GL's work is finished first, then X's. False leaves queued events in place for GLUT to
    // handle.
    XSync(display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage failed");
    Picture p;
    p.width = attributes.width;
    p.height = attributes.height;
    p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
    size_t i = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit masks of 0xff0000, 0xff00 and 0xff: a pixel of 0x336699 gives 0x33,
            // 0x66, 0x99.
            p.rgb[i++] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            p.rgb[i++] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            p.rgb[i++] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    return p;
}

}  // namespace testsupport
