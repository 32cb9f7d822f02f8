#include "app/startup.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/input_warnings.h"
#include "data/console_text.h"
#include "data/control_curve.h"
#include "data/frame_reading.h"
#include "data/frames_on_demand.h"
#include "data/streakline_reader.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"
#include "render/models.h"
#include "state/vessel.h"
#include "state/viewer_window.h"

std::string curveFileName = DEFAULT_CURVE_FILE;
std::string streakFileNameHint;

namespace {

int curveErrorTold = 0;           // errno of the control curve told before the reading; 0: none
const char* displayProgram = "";  // the program's name, as the toolkit's messages give it
int sizeAskedWidth = 0;           // the window's size --size asked for, pixels
int sizeAskedHeight = 0;

// The control curve named "kurve.dat" beside the streakline file, as a
// --curve value for the shell, where one lies there and is another file
// than the one looked for; else empty.
std::string curveBesideStreaks()
{
    const size_t slash = streakFileName.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string beside = streakFileName.substr(0, slash + 1) + DEFAULT_CURVE_FILE;
    struct stat there, looked;
    if (::stat(beside.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return "";
    if (::stat(curveFileName.c_str(), &looked) == 0 && looked.st_dev == there.st_dev && looked.st_ino == there.st_ino)
        return "";
    const bool plain = beside.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.,/:=_") ==
                       std::string::npos;
    if (plain) return beside;
    std::string quoted = "'";
    for (char c : beside) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void tellCurveCannotOpen(int error)
{
    std::fflush(stdout);
    consolePutsComposed(curveOpenExplanation(curveFileName, error, curveFileName == DEFAULT_CURVE_FILE,
                                             curveBesideStreaks()),
                        stderr);
}

// The toolkit's own line, as it writes it itself, and for a display it
// cannot open what to do instead; the toolkit ends the process then too.
void toolkitError(const char* format, va_list args)
{
    std::fflush(stdout);
    std::fprintf(stderr, "freeglut (%s): ", displayProgram);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    if (std::strncmp(format, "failed to open display", 22) == 0)
        consolePutsComposed("# Hinweis: ohne Display kein Fenster. Bilder und Filme ohne Bildschirm schreibt "
                            "quirlwerk-export (quirlwerk-export DATEI ORDNER, mehr mit --help); das Fenster zeigt auch "
                            "ein X-Server ohne Bildschirm wie Xvfb: xvfb-run -a quirlwerk DATEI\n",
                            stderr);
    std::exit(1);
}

// The window's size as the X server has it, once it is first reported
// shown: a window manager has placed and sized it by then.
void visibleOnceChecked(int state)
{
    if (state == GLUT_VISIBLE) {
        glutVisibilityFunc(visible);
        Window root;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &root, &x, &y, &width, &height, &border,
                         &depth) != 0 &&
            (static_cast<int>(width) != sizeAskedWidth || static_cast<int>(height) != sizeAskedHeight)) {
            std::fflush(stdout);
            consolePrintf(stderr, "# Warnung: das Fenster hat %ux%u statt der mit --size verlangten %dx%d Pixel\n",
                          width, height, sizeAskedWidth, sizeAskedHeight);
        }
    }
    visible(state);
}

}  // namespace

void checkControlCurveBeforeReading()
{
    // Only a regular file is opened to see: a pipe opened and closed again
    // would lose its writer.
    struct stat s;
    if (::stat(streakFileName.c_str(), &s) != 0) return;
    if (S_ISREG(s.st_mode)) {
        const int fd = ::open(streakFileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::close(fd);
    }
    std::FILE* curve = std::fopen(curveFileName.c_str(), "r");
    if (curve != nullptr) {
        std::fclose(curve);
        return;
    }
    curveErrorTold = errno;
    tellCurveCannotOpen(curveErrorTold);
}

void explainMissingDisplay(const char* programName)
{
    displayProgram = programName;
    glutInitErrorFunc(toolkitError);
}

void checkWindowSize(int width, int height)
{
    sizeAskedWidth = width;
    sizeAskedHeight = height;
    glutVisibilityFunc(visibleOnceChecked);
}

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
    checkControlCurveBeforeReading();
    frameReadingChoice.vesselRadius = VESSEL_RADIUS;
    frameReadingChoice.vesselHalfHeight = VESSEL_HALF_HEIGHT;
    setFrameReadFailure(endOnStreakReadFailure);
    const ReadOutcome streaks = readStreaklinesAsChosen();
    if (streaks.status == ReadOutcome::cannotIndex) {
        std::fflush(stdout);
        consolePutsComposed("# Fehler: " + onDemandRefusal() + "\n", stderr);
        std::exit(2);
    }
    if (!streaks.ok()) endOnStreakReadFailure(streaks);
    warnOfImplausibleInput(curveFileName, readControlCurveFile());
}

void endOnStreakReadFailure(const ReadOutcome& streaks)
{
    printReadFailure(streaks);
    if (streaks.status == ReadOutcome::cannotOpen) {
        std::fflush(stdout);
        std::string explanation = streakOpenExplanation(streaks.error);
        if (streaks.error == ENOENT && !streakFileNameHint.empty())
            explanation.insert(explanation.size() - 1, streakFileNameHint);
        consolePutsComposed(explanation, stderr);
    }
    std::exit(-1);
}

CurveReadResult readControlCurveFile()
{
    const CurveReadResult curve = readControlCurve(curveFileName.c_str());
    if (!curve.ok()) {
        printCurveReadFailure(curveFileName.c_str(), curve);
        // Said before the reading already, unless the reason changed.
        const bool told = curve.status == CurveReadResult::cannotOpen && curve.error == curveErrorTold;
        if ((curve.status == CurveReadResult::cannotOpen || curve.status == CurveReadResult::readFailed) && !told)
            tellCurveCannotOpen(curve.error);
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
