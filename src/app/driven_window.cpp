#include "app/driven_window.h"

#include <GL/freeglut.h>

#include "app/startup.h"
#include "render/gl_state.h"

namespace {

bool windowShown = false;     // the visibility callback reported GLUT_VISIBLE
bool windowReshaped = false;  // the reshape callback ran

void reshapeAndNote(int width, int height)
{
    reshape(width, height);
    windowReshaped = true;
}

void noteVisibility(int state)
{
    if (state == GLUT_VISIBLE) windowShown = true;
}

// The pictures are drawn by the program, not on the toolkit's request.
void drawNothing()
{
}

}  // namespace

DrivenWindow openDrivenWindow(int* argc, char** argv, int width, int height,
                              std::chrono::milliseconds visibilityWait, std::chrono::milliseconds timeout)
{
    glutInitWindowPosition(0, 0);
    openViewerWindow(argc, argv, width, height);
    glutReshapeFunc(reshapeAndNote);
    glutDisplayFunc(drawNothing);
    glutVisibilityFunc(noteVisibility);
    // The pictures go to the back buffer, so a window that is covered, and
    // never reported visible, still gives them.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    while (!windowReshaped || (!windowShown && Clock::now() < start + visibilityWait)) {
        if (Clock::now() > start + timeout) return DrivenWindow::timedOut;
        glutMainLoopEvent();
    }
    return windowShown ? DrivenWindow::shown : DrivenWindow::reshapedOnly;
}
