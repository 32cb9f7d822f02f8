// Quirlwerk: plays the frames of a streakline file of a stirred vessel in an
// OpenGL window, with the stirrer moved by the control curve in kurve.dat.
#include <GL/freeglut.h>

#include <cstdio>

#include "app/startup.h"
#include "data/console_text.h"
#include "data/streakline_reader.h"
#include "state/viewer_window.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        consolePrintf(stdout, "# Usage: %s <Streakline-Datei>\n", argv[0]);
        return 0;
    }
    streakFileName = argv[1];
    openViewerWindow(&argc, argv, VIEWER_WINDOW_WIDTH, VIEWER_WINDOW_HEIGHT);
    readInputFiles();
    registerCallbacks();
    glutMainLoop();
    return 0;
}
