#include "app/startup.h"

#include <GL/freeglut.h>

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
    if (glutCreateWindow(VIEWER_WINDOW_TITLE) == 0) std::exit(1);
    initGL();
    buildModels();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void readInputFiles()
{
    const StreakReadResult streaks = readStreaklines();
    if (!streaks.ok()) {
        printStreakReadFailure(streaks);
        std::exit(-1);
    }
    readControlCurveFile();
}

void readControlCurveFile()
{
    const CurveReadResult curve = readControlCurve(CONTROL_CURVE_FILE);
    if (!curve.ok()) {
        printCurveReadFailure(CONTROL_CURVE_FILE, curve);
        std::exit(-1);
    }
    // The lines so far are all there is before the loop; make them visible
    // at once also when standard output goes to a pipe or a log file.
    std::fflush(stdout);
}

void registerCallbacks()
{
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutVisibilityFunc(visible);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    startAnimation();  // the idle callback, or a paced timer
    glutMotionFunc(motion);
    glutMouseFunc(mouse);
}
