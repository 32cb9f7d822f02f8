#include "app/startup.h"

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>

#include "data/control_curve.h"
#include "data/streakline_reader.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"
#include "render/models.h"
#include "state/viewer_window.h"

namespace {

const char CONTROL_CURVE_FILE[] = "kurve.dat";  // in the working directory

}  // namespace

void openViewerWindow(int* argc, char** argv, int width, int height)
{
    glutInit(argc, argv);
    glutInitWindowSize(width, height);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // The title comes once the window is mapped (glutCreateWindow waits for
    // that), so that whoever finds the window by its title finds it shown:
    // hiding it then takes effect, where hiding a window still on its way
    // to the screen does nothing and the window shows after all.
    if (glutCreateWindow("") == 0) std::exit(1);
    glutSetWindowTitle(VIEWER_WINDOW_TITLE);
    glutSetIconTitle(VIEWER_WINDOW_TITLE);
    // Now, not with the first picture once the files are read.
    XFlush(glXGetCurrentDisplay());
    initGL();
    buildModels();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void readInputFiles()
{
    readStreaklines();
    readControlCurve(CONTROL_CURVE_FILE);
    // The lines so far are all there is before the loop; make them visible
    // at once also when standard output goes to a pipe or a log file.
    std::fflush(stdout);
}

void registerCallbacks()
{
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    // The frames start with the first report that the window can be seen:
    // a window mapped out of sight, as a window manager does on a desktop
    // that is not shown, gets none until it shows.
    glutVisibilityFunc(visible);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    glutMotionFunc(motion);
    glutMouseFunc(mouse);
}
