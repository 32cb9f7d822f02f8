#include "app/startup.h"

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>

#include "app/input_warnings.h"
#include "data/console_text.h"
#include "data/control_curve.h"
#include "data/streakline_reader.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"
#include "render/models.h"
#include "state/viewer_window.h"

std::string curveFileName = DEFAULT_CURVE_FILE;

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
    const ReadOutcome streaks = readStreaklines();
    if (!streaks.ok()) endOnStreakReadFailure(streaks);
    warnOfImplausibleInput(curveFileName, readControlCurveFile());
}

void endOnStreakReadFailure(const ReadOutcome& streaks)
{
    printReadFailure(streaks);
    if (streaks.status == ReadOutcome::cannotOpen) {
        std::fflush(stdout);
        consolePutsComposed(streakOpenExplanation(streaks.error), stderr);
    }
    std::exit(-1);
}

CurveReadResult readControlCurveFile()
{
    const CurveReadResult curve = readControlCurve(curveFileName.c_str());
    if (!curve.ok()) {
        printCurveReadFailure(curveFileName.c_str(), curve);
        if (curve.status == CurveReadResult::cannotOpen || curve.status == CurveReadResult::readFailed) {
            std::fflush(stdout);
            consolePutsComposed(curveOpenExplanation(curveFileName, curve.error, curveFileName == DEFAULT_CURVE_FILE),
                                stderr);
        }
        std::exit(-1);
    }
    // The lines so far are all there is before the loop; make them visible
    // at once also when standard output goes to a pipe or a log file.
    std::fflush(stdout);
    return curve;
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
