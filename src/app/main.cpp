// Quirlwerk: plays the frames of a streakline file of a stirred vessel in an
// OpenGL window, with the stirrer moved by the control curve in kurve.dat.
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/fast_draw_hint.h"
#include "app/startup.h"
#include "app/viewer_options.h"
#include "data/console_text.h"
#include "data/streakline_reader.h"
#include "state/viewer_window.h"

namespace {

const int EXIT_BAD_OPTION = 2;  // exit status: an option of our own cannot be used

[[noreturn]] void refuseOption(const std::string& why)
{
    std::fflush(stdout);
    consolePutsComposed("# Fehler: " + why + "\n", stderr);
    consolePuts(viewerOptionsHelp(), stderr);
    std::exit(EXIT_BAD_OPTION);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        consolePrintf(stdout, "# Usage: %s <Streakline-Datei>\n", argv[0]);
        return 0;
    }
    ViewerOptions options;
    const std::string refused = takeViewerOptions(&argc, argv, &options);
    if (options.help) {
        consolePrintf(stdout, "# Usage: %s <Streakline-Datei> [Optionen] [GLUT-Optionen]\n", argv[0]);
        consolePuts(viewerOptionsHelp(), stdout);
        return 0;
    }
    if (!refused.empty()) refuseOption(refused);
    streakFileName = argv[1];
    openViewerWindow(&argc, argv, VIEWER_WINDOW_WIDTH, VIEWER_WINDOW_HEIGHT);
    readInputFiles();
    const std::string unusable = applyViewerOptions(options);
    if (!unusable.empty()) refuseOption(unusable);
    hintFastDraw();
    registerCallbacks();
    glutMainLoop();
    return 0;
}
