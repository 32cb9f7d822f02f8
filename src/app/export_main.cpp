// quirlwerk-export: writes the pictures that quirlwerk shows of a streakline
// file as PNG files and, through ffmpeg, as a movie.  It opens the viewer's
// window and reads the input files with the viewer's own start-up code, and
// draws each frame with the viewer's own drawing code into the back buffer,
// from where the pixels are read.  Without a reachable display it runs on a
// private X server.
#include <GL/freeglut.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/export_options.h"
#include "app/frame_output.h"
#include "app/helper_programs.h"
#include "app/startup.h"
#include "app/viewer_state.h"
#include "data/frame_store.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"

namespace {

const int EXIT_BAD_COMMAND_LINE = 2;  // exit status: options or names not usable
const int EXIT_FAILED = 1;            // exit status: folder, file, ffmpeg or X server failed
const auto WINDOW_TIMEOUT = std::chrono::seconds(20);           // until the window is reshaped
const auto VISIBILITY_WAIT = std::chrono::milliseconds(2000);    // until it is reported shown

bool windowShown = false;     // the visibility callback reported GLUT_VISIBLE
bool windowReshaped = false;  // the reshape callback ran
volatile sig_atomic_t interruptSignal = 0;  // SIGINT, SIGTERM or SIGHUP received, or 0

void reshapeAndNote(int width, int height)
{
    reshape(width, height);
    windowReshaped = true;
}

void noteVisibility(int state)
{
    if (state == GLUT_VISIBLE) windowShown = true;
}

// Pictures are drawn by the export loop, not on the toolkit's request.
void drawNothing()
{
}

void noteInterrupt(int received)
{
    interruptSignal = received;
}

[[noreturn]] void fail(int status, const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "# Fehler: %s\n", message.c_str());
    std::exit(status);
}

// The progress line: rewritten in place on a terminal, otherwise one line
// each tenth of the way.
void reportProgress(int done, int total, int frame)
{
    static const bool terminal = isatty(2) != 0;
    if (terminal) {
        std::fprintf(stderr, "\r# Frame %d: Bild %d von %d", frame, done, total);
        if (done == total) std::fputc('\n', stderr);
    } else if (done == total || (done * 10) / total != ((done - 1) * 10) / total) {
        std::fprintf(stderr, "# Frame %d: Bild %d von %d\n", frame, done, total);
    }
}

// Rows from the top, as PNG and ffmpeg take them; glReadPixels gives them from the bottom.
void flipRows(const std::vector<unsigned char>& bottomUp, int width, int height, std::vector<unsigned char>* topDown)
{
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(topDown->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
}

// Ends the export after a signal: ffmpeg, the partial movie and the private
// X server go, then the signal ends the process as it would have.
[[noreturn]] void endInterrupted()
{
    const int received = interruptSignal;
    std::fprintf(stderr, "\n# Abgebrochen\n");
    abandonMovie();
    stopPrivateDisplay();
    std::signal(received, SIG_DFL);
    std::raise(received);
    std::_Exit(128 + received);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = argv[0];
    const ParsedOptions parsed = parseExportOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
        std::fputs(exportHelp(program).c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "# Fehler: %s\n# Aufruf: %s <Streakline-Datei> <Ausgabeordner> [Optionen], mehr mit --help\n",
                     parsed.error.c_str(), program.c_str());
        return EXIT_BAD_COMMAND_LINE;
    }
    const ExportOptions& o = parsed.options;

    // Everything that can be checked without the window is checked first.
    std::string error;
    if (!checkOutputFolder(o.outputFolder, &error)) fail(EXIT_FAILED, error);
    std::string ffmpeg;
    if (!o.movieFile.empty()) {
        ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.empty())
            fail(EXIT_FAILED, "fuer --movie wird ffmpeg gebraucht, es ist aber nicht installiert (nicht im PATH); "
                              "unter Debian: apt-get install ffmpeg");
    }
    if (!displayReachable()) {
        const std::string display = startPrivateDisplay(o.width, o.height, &error);
        if (display.empty()) fail(EXIT_FAILED, error);
        std::fprintf(stderr, "# Kein Display erreichbar: eigener X-Server (Xvfb, Prozess %d) auf %s\n",
                     static_cast<int>(privateDisplayProcess()), display.c_str());
    }

    // The viewer's start-up: window, GL state, models, then both files.  The
    // toolkit sees no options of the command line.
    streakFileName = o.streakFile;
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    // At the screen's origin, where a window manager does not place it, a
    // window of any size lies on the screen, and a small one is shown at all.
    glutInitWindowPosition(0, 0);
    openViewerWindow(&toolkitArgc, toolkitArgv, o.width, o.height);
    readInputFiles();

    FrameRange range;
    error = resolveFrameRange(o, frameCount, &range);
    if (!error.empty()) fail(EXIT_BAD_COMMAND_LINE, error);

    glutReshapeFunc(reshapeAndNote);
    glutDisplayFunc(drawNothing);
    glutVisibilityFunc(noteVisibility);
    // The projection comes with the first reshape.  The pictures go to the
    // back buffer, so a window that is covered, and never reported visible,
    // still gives them; it is waited for only a little.
    const auto start = std::chrono::steady_clock::now();
    while (!windowReshaped || (!windowShown && std::chrono::steady_clock::now() < start + VISIBILITY_WAIT)) {
        if (std::chrono::steady_clock::now() > start + WINDOW_TIMEOUT) fail(EXIT_FAILED, "das Fenster erscheint nicht");
        glutMainLoopEvent();
    }

    // The view as the viewer's state variables hold it.
    viewRotX = o.rotX;
    viewRotZ = o.rotZ;
    viewPanX = o.panX;
    viewPanY = o.panY;
    viewZoom = o.zoom;
    animating = false;
    polygonMode = o.wireFrame ? GL_LINE : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode));

    if (!o.movieFile.empty() && !startMovie(ffmpeg, o.movieFile, o.width, o.height, o.fps, &error))
        fail(EXIT_FAILED, error);
    struct sigaction interrupt {};
    interrupt.sa_handler = noteInterrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &interrupt, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<unsigned char> bottomUp(static_cast<size_t>(o.width) * static_cast<size_t>(o.height) * 3);
    std::vector<unsigned char> topDown(bottomUp.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    const int total = range.count();
    for (int i = 0; i < total; ++i) {
        // A window manager may have resized the window, which would change the picture.
        if (glutGet(GLUT_WINDOW_WIDTH) != o.width || glutGet(GLUT_WINDOW_HEIGHT) != o.height)
            fail(EXIT_FAILED, "das Fenster hat " + std::to_string(glutGet(GLUT_WINDOW_WIDTH)) + "x" +
                                  std::to_string(glutGet(GLUT_WINDOW_HEIGHT)) + " statt " + std::to_string(o.width) +
                                  "x" + std::to_string(o.height) +
                                  " Pixel (ein Fenstermanager?); ohne DISPLAY nimmt das Programm einen eigenen X-Server");
        currentFrame = range.first + i * range.stride;
        drawPicture();
        glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
        glutSwapBuffers();
        glutMainLoopEvent();
        if (interruptSignal != 0) endInterrupted();

        flipRows(bottomUp, o.width, o.height, &topDown);
        if (!writePngFile(o.outputFolder, frameFileName(currentFrame), o.width, o.height, topDown.data(), &error))
            fail(EXIT_FAILED, error);
        if (!o.movieFile.empty() && !addMovieFrame(topDown.data(), topDown.size(), &error))
            fail(EXIT_FAILED, error);
        if (interruptSignal != 0) endInterrupted();
        reportProgress(i + 1, total, currentFrame);
    }
    if (!o.movieFile.empty() && !finishMovie(&error)) fail(EXIT_FAILED, error);
    if (interruptSignal != 0) endInterrupted();

    std::printf("# %d %s in %s geschrieben (%s bis %s)\n", total, total == 1 ? "Bild" : "Bilder", o.outputFolder.c_str(),
                frameFileName(range.first).c_str(),
                frameFileName(range.first + (total - 1) * range.stride).c_str());
    if (!o.movieFile.empty())
        std::printf("# Film %s geschrieben: %d Bilder, %d Bilder/s\n", o.movieFile.c_str(), total, o.fps);
    return 0;
}
