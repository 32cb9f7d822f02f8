// quirlwerk-export: writes the pictures that quirlwerk shows of a streakline
// file as PNG files and, through ffmpeg, as a movie.  It opens the viewer's
// window and reads the input files with the viewer's own start-up code, and
// draws each frame with the viewer's own drawing code into the back buffer,
// from where the pixels are read.  Without a reachable display it runs on a
// private X server.
#include <GL/freeglut.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/driven_window.h"
#include "app/input_warnings.h"
#include "app/png_file.h"
#include "app/startup.h"
#include "data/console_text.h"
#include "data/frame_reading.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/memory_limits.h"
#include "data/store_commit.h"
#include "export/child_process.h"
#include "export/export_options.h"
#include "export/frame_share.h"
#include "export/index_job.h"
#include "export/movie_join.h"
#include "export/movie_pipe.h"
#include "export/movie_rate.h"
#include "export/output_folder.h"
#include "export/picture_record.h"
#include "export/private_display.h"
#include "render/frame_renderer.h"
#include "render/tracer_array_cache.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

const int EXIT_BAD_COMMAND_LINE = 2;  // exit status: options or names not usable
const int EXIT_FAILED = 1;            // exit status: folder, file, ffmpeg or X server failed
const auto WINDOW_TIMEOUT = std::chrono::seconds(20);          // until the window is reshaped
const auto VISIBILITY_WAIT = std::chrono::milliseconds(2000);  // until it is reported shown
// The most the frames of a --chunk task keep without --memory, bytes: it
// draws them once, in order, and needs only those it reads ahead, while
// the tasks of a node each have a process of their own.
const uint64_t TASK_FRAME_MEMORY = uint64_t{64} << 20;

volatile sig_atomic_t interruptSignal = 0;  // SIGINT, SIGTERM or SIGHUP received, or 0
MovieRate movieRate;  // the movie's frames a second and where they come from
bool movieIsAPiece = false;  // the movie is a piece of --chunk

void noteInterrupt(int received)
{
    interruptSignal = received;
}

void endIfInterrupted();

// The message is Latin-1 with names of the user's in it.  A failure while
// an interrupt waits (ffmpeg ended by the same cancel) ends as the interrupt.
[[noreturn]] void fail(int status, const std::string& message)
{
    endIfInterrupted();
    std::fflush(stdout);
    consolePutsComposed("# Fehler: " + message + "\n", stderr);
    std::exit(status);
}

// Until the pictures are drawn an interrupt ends the export from its
// handler, at once: the reading of a large file, or of a pipe that never
// ends, would hold back one that is only noted.  No movie is being made yet;
// the folders made and the private X server go, as a handler may take them.
void endAtOnce(int received)
{
    static const char said[] = "\n# Abgebrochen\n";
    if (write(2, said, sizeof said - 1) < 0) {
        // Nothing to be done about it in a handler.
    }
    stopPrivateDisplay();
    removeMadeOutputFolders();
    // The signal again, no longer caught nor, as inside its handler, blocked.
    signal(received, SIG_DFL);
    sigset_t again;
    sigemptyset(&again);
    sigaddset(&again, received);
    sigprocmask(SIG_UNBLOCK, &again, nullptr);
    raise(received);
    _exit(128 + received);
}

// What an interrupted export leaves of its movie: ffmpeg finishes the
// pictures it was handed and the movie takes its name, as a whole export's
// would, once it holds a picture; with none there is no movie.  A piece of
// --chunk is never finished here: it takes its name only once complete.
bool keepsInterruptedMovie()
{
    return moviePictures() > 0 && !movieIsAPiece;
}

// Ends the export after a signal (SIGINT, SIGTERM, SIGHUP), wherever it
// came: the movie as keepsInterruptedMovie says, the PNGs written stay, the
// private X server goes, and the signal ends the process as it would have.
void endIfInterrupted()
{
    if (interruptSignal == 0) return;
    const int received = interruptSignal;
    std::string said = "\n# Abgebrochen\n";
    std::string error;
    if (movieRunning() && !(keepsInterruptedMovie() && finishMovie(&error))) abandonMovie();
    if (movieWritten()) {
        const int n = moviePictures();
        said = "\n# Abgebrochen: Film mit " + std::to_string(n) + (n == 1 ? " Bild" : " Bildern") + " geschrieben\n";
    } else if (!error.empty()) {
        said = "\n# Abgebrochen: kein Film, " + error + "\n";
    }
    std::fflush(stdout);
    consolePutsComposed(said, stderr);
    stopPrivateDisplay();
    removeMadeOutputFolders();
    std::signal(received, SIG_DFL);
    sigset_t again;
    sigemptyset(&again);
    sigaddset(&again, received);
    sigprocmask(SIG_UNBLOCK, &again, nullptr);
    std::raise(received);
    std::_Exit(128 + received);
}

// At the very end: an interrupt that came while the export finished still
// ends it with its signal.  From here on one is held back, and the
// process ends as done.
void endIfInterruptedAtTheEnd()
{
    sigset_t held, pending;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    if (sigpending(&pending) == 0)
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            if (interruptSignal == 0 && sigismember(&pending, s) == 1) interruptSignal = s;
    endIfInterrupted();
}

// The frames of an earlier export in the folder, which a movie made from it
// would mix with these: how many, and which, on standard error.
void warnOfStaleFrames(const ExportOptions& o, const FrameRange& range)
{
    const StaleFrames stale = staleFrameFiles(o.outputFolder, range.first, range.last, range.stride);
    if (stale.count == 0) return;
    const std::string which = stale.count == 1 ? frameFileName(static_cast<int>(stale.lowest))
                                               : frameFileName(static_cast<int>(stale.lowest)) + " bis " +
                                                     frameFileName(static_cast<int>(stale.highest));
    std::fflush(stdout);
    consolePutsComposed("# Warnung: im Ausgabeordner " + o.outputFolder + " " +
                            (stale.count == 1 ? std::string("liegt schon ein Bild")
                                              : "liegen schon " + std::to_string(stale.count) + " Bilder") +
                            " au\xDF" "erhalb der Frames dieses Exports (" + which +
                            "), etwa von einem fr\xFC" "heren; ein Film aus dem Ordner mischte sie mit diesen. "
                            "Gel\xF6scht wird nichts\n",
                        stderr);
}

// How the movie is encoded: size, movieRate, colour and quality.
MovieFormat movieFormat(const ExportOptions& o)
{
    MovieFormat f;
    f.width = o.width;
    f.height = o.height;
    f.fps = movieRate.fps;
    f.fullColour = o.fullColour;
    f.crf = o.crf;
    return f;
}

// Whether ffmpeg can write the movie at movieRate; ends the export when not.
void checkMovieRate(const std::string& ffmpeg, const ExportOptions& o)
{
    std::string error;
    if (!checkMovie(ffmpeg, o.movieFile, movieFormat(o), &error)) fail(EXIT_FAILED, error);
}

// Everything that can be checked without the window: ffmpeg and whether it
// can write the movie (at a rate that depends on the streakline file's
// header, unless that is still to be read), the folder, made where it is
// missing, and a display: one of its own, or with --on-display the one
// DISPLAY names where it is reachable, held until the window is open.
// Returns ffmpeg's path when a movie is asked for.
std::string prepareOutside(const ExportOptions& o)
{
    std::string error;
    std::string ffmpeg;
    // The movie first: a movie ffmpeg cannot write makes no folder of the
    // pictures for nothing.
    if (!o.movieFile.empty()) {
        ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.empty())
            fail(EXIT_FAILED, "f\xFCr --movie wird ffmpeg gebraucht, es ist aber nicht installiert (nicht im PATH); "
                              "unter Debian: apt-get install ffmpeg");
        std::string folder, name;
        splitPath(o.movieFile, &folder, &name);
        if (!makeMissingFolders(folder, "Filmordner", &error)) fail(EXIT_FAILED, error);
        movieRate = movieRateBeforeReading(o);
        if (movieRate.source != MovieRate::unknown) checkMovieRate(ffmpeg, o);
    }
    if (!prepareOutputFolder(o.outputFolder, &error)) fail(EXIT_FAILED, error);
    // A window that stays minutes on the user's screen is in the way.
    const std::string userDisplay = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    if (!o.onDisplay || !holdDisplay()) {
        const std::string display = startPrivateDisplay(o.width, o.height, &error);
        if (display.empty()) {
            if (!o.onDisplay && !userDisplay.empty()) error += "; --on-display zeichnet auf dem Display " + userDisplay;
            fail(EXIT_FAILED, error);
        }
        if (o.onDisplay || userDisplay.empty())
            consolePrintf(stderr, "# Kein Display erreichbar: eigener X-Server (Xvfb, Prozess %d) auf %s\n",
                          static_cast<int>(privateDisplayProcess()), display.c_str());
        else
            consolePutsComposed("# Kein Fenster auf dem Display " + userDisplay + ": eigener X-Server (Xvfb, Prozess " +
                                    std::to_string(privateDisplayProcess()) + ") auf " + display +
                                    " (--on-display zeichnet auf " + userDisplay + ")\n",
                                stderr);
    }
    return ffmpeg;
}

// The viewer's start-up, window first, then both files; the toolkit sees no
// options of the command line.  Returns the frames the options name.
FrameRange openWindowAndRead(const ExportOptions& o, char* programName)
{
    streakFileName = o.streakFile;
    if (!o.curveFile.empty()) curveFileName = o.curveFile;
    frameReadingChoice = o.reading;
    frameReadingChoice.drawing = tracerDrawingMemory(o.presentation.fastDraw);
    frameReadingChoice.partOfTheFrames = o.firstGiven || o.lastGiven || o.chunk.given;
    if (o.chunk.given && frameReadingChoice.memory == 0)
        frameReadingChoice.memory = std::min(defaultFrameMemory(memoryRoom()), TASK_FRAME_MEMORY);
    valueColumn = o.valueColumn;
    int toolkitArgc = 1;
    char* toolkitArgv[] = {programName, nullptr};
    if (openDrivenWindow(&toolkitArgc, toolkitArgv, o.width, o.height, VISIBILITY_WAIT, WINDOW_TIMEOUT) ==
        DrivenWindow::timedOut)
        fail(EXIT_FAILED, "das Fenster erscheint nicht");
    releaseDisplay();
    readInputFiles();
    FrameRange range;
    const std::string error = resolveFrameRange(o, frameCount, &range);
    if (!error.empty()) fail(EXIT_BAD_COMMAND_LINE, error);
    return range;
}

// The view as the viewer's state variables hold it, and how the pictures
// are coloured and labelled.
void applyView(const ExportOptions& o)
{
    viewRotX = o.rotX;
    viewRotZ = o.rotZ;
    viewPanX = o.panX;
    viewPanY = o.panY;
    viewZoom = o.zoom;
    animating = false;
    polygonMode = o.wireFrame ? GL_LINE : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode));
    applyPresentation(o.presentation);
    if (logScale) {
        const std::string fault = logScaleFault();
        if (!fault.empty()) fail(EXIT_BAD_COMMAND_LINE, "--log: " + fault);
    }
}

// What an interrupt does: handler, endAtOnce or noteInterrupt.
void catchInterrupts(void (*handler)(int))
{
    struct sigaction interrupt {};
    interrupt.sa_handler = handler;
    sigemptyset(&interrupt.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &interrupt, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Draws one frame as the viewer would and writes it to its file, with its
// record, and the movie; the frame after it, if any, is next (-1: none).
void exportFrame(const ExportOptions& o, int frame, int next, const std::string& record,
                 std::vector<unsigned char>* picture)
{
    // A window manager may have resized the window, which would change the picture.
    if (glutGet(GLUT_WINDOW_WIDTH) != o.width || glutGet(GLUT_WINDOW_HEIGHT) != o.height)
        fail(EXIT_FAILED, "das Fenster hat " + std::to_string(glutGet(GLUT_WINDOW_WIDTH)) + "x" +
                              std::to_string(glutGet(GLUT_WINDOW_HEIGHT)) + " statt " + std::to_string(o.width) + "x" +
                              std::to_string(o.height) +
                              " Pixel (ein Fenstermanager?); ohne DISPLAY nimmt das Programm einen eigenen X-Server");
    currentFrame = frame;
    drawPicture();
    // The drawing readies the frame the animation shows next; with a stride
    // that is not the one written next.
    if (fastDraw && next >= 0) prepareTracerArrays(next);
    readBackPicture(o.width, o.height, picture);
    glutSwapBuffers();
    glutMainLoopEvent();
    endIfInterrupted();

    std::string error;
    const PngText text{PICTURE_RECORD_KEYWORD, record};
    if (!writePngFile(o.outputFolder, frameFileName(frame), o.width, o.height, picture->data(), &error, &text))
        fail(EXIT_FAILED, error);
    if (!o.movieFile.empty() && !addMovieFrame(picture->data(), picture->size(), &error)) fail(EXIT_FAILED, error);
    endIfInterrupted();
}

// With --skip-existing: whether frame's picture is there already, made with
// the same record; for a movie it is read back into *picture and handed on.
bool passOver(const ExportOptions& o, int frame, const std::string& record, std::vector<unsigned char>* picture)
{
    if (!o.skipExisting) return false;
    const std::string path = o.outputFolder + "/" + frameFileName(frame);
    if (!pictureAlreadyThere(path, record, o.width, o.height, o.movieFile.empty() ? nullptr : picture)) return false;
    std::string error;
    if (!o.movieFile.empty() && !addMovieFrame(picture->data(), picture->size(), &error)) fail(EXIT_FAILED, error);
    endIfInterrupted();
    return true;
}

// The share of --chunk slurm from SLURM's variables; a bad command line where
// they give none.
void readSlurmChunk(ExportOptions* o)
{
    if (!o->chunk.fromSlurm) return;
    const std::string error = chunkFromSlurm([](const char* name) { return std::getenv(name); }, &o->chunk);
    if (!error.empty()) {
        consolePutsComposed("# Fehler: " + error + "\n", stderr);
        std::exit(EXIT_BAD_COMMAND_LINE);
    }
}

// Picture done of total, showing frame, on standard error: rewritten in
// place on a terminal, otherwise one line each tenth of the way.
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

// The share of --chunk on standard error, for the task's log, with the
// index --index names, which its frames were read through: there already
// (indexThere), or made.
void reportShare(const ExportOptions& o, const FrameRange& selected, const FrameShare& share, bool indexThere)
{
    const std::string index = o.reading.indexFile.empty() ? std::string()
                              : indexThere               ? ", Index " + o.reading.indexFile
                                                         : ", Index " + o.reading.indexFile + " neu gemacht";
    const std::string of = "# Teil " + std::to_string(o.chunk.index) + " von " + std::to_string(o.chunk.count) + ": ";
    if (share.pictures == 0) {
        consolePutsComposed(of + "keine Frames (die Auswahl hat nur " + std::to_string(selected.count()) +
                                (o.movieFile.empty() ? ")" : "), kein Teilfilm") + index + "\n",
                            stderr);
        return;
    }
    consolePutsComposed(of + "Frames " + std::to_string(share.frames.first) + " bis " +
                            std::to_string(share.frames.last) + ", " + std::to_string(share.pictures) + " von " +
                            std::to_string(selected.count()) + " Bildern" +
                            (o.movieFile.empty() ? "" : ", Teilfilm " + o.movieFile) + index + "\n",
                        stderr);
}

// How many pictures --skip-existing found there already, on standard error.
void reportPassedOver(const ExportOptions& o, int passedOver, int total)
{
    consolePrintf(stderr, "# %d von %d %s schon da und \xFC" "bergangen%s\n", passedOver, total,
                  total == 1 ? "Bild war" : "Bildern waren",
                  passedOver > 0 && !o.movieFile.empty() ? " (f\xFCr den Film gelesen)" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = argv[0];
    const ParsedOptions parsed = parseExportOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
        consolePrintf(stdout, "Aufruf: %s <Streakline-Datei> <Ausgabeordner> [Optionen]\n", program.c_str());
        consolePuts(exportHelp().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("quirlwerk-export %s\n", QUIRLWERK_VERSION);
        return 0;
    }
    if (!parsed.error.empty()) {
        consolePutsComposed("# Fehler: " + parsed.error + "\n", stderr);
        consolePrintf(stderr, "# Aufruf: %s <Streakline-Datei> <Ausgabeordner> [Optionen], mehr mit --help\n",
                      program.c_str());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (!parsed.options.joinMovie.empty()) {
        catchInterrupts(noteInterrupt);
        return joinMoviePieces(parsed.options.joinMovie, parsed.options.pieces, &interruptSignal);
    }
    // Said in one line, as every fault found once the command line reads well.
    if (const std::string fault = logRangeFault(parsed.options.presentation); !fault.empty())
        fail(EXIT_BAD_COMMAND_LINE, fault);
    ExportOptions options = parsed.options;
    readSlurmChunk(&options);
    options.movieFile = exportedMovieFile(options);
    const ExportOptions& o = options;

    catchInterrupts(endAtOnce);
    if (o.makeIndex) return makeIndexOnly(o);
    const std::string ffmpeg = prepareOutside(o);
    // Whether the index a task reads through was there before it, for its log.
    const bool indexThere = o.chunk.given && !o.reading.indexFile.empty() && indexIsThere(o);
    const FrameRange selected = openWindowAndRead(o, argv[0]);
    // The frames this task draws: its share, or all.  Read through the
    // index, only these frames' text is read, each when it is drawn.
    const FrameShare share = o.chunk.given ? shareOfFrames(selected, o.chunk.index, o.chunk.count)
                                           : FrameShare{selected.count(), selected};
    if (o.chunk.given) reportShare(o, selected, share, indexThere);
    if (o.skipExisting) {
        // What an export of this share killed outright left; no other task writes these.
        std::vector<std::string> pictures;
        for (int i = 0; i < share.pictures; ++i)
            pictures.push_back(frameFileName(share.frames.first + i * share.frames.stride));
        const int removed = removeLeftTemporaries(o.outputFolder, pictures, o.movieFile);
        if (removed > 0)
            consolePrintf(stderr, "# %d %s abgebrochener L\xE4ufe entfernt\n", removed,
                          removed == 1 ? "halbe Datei" : "halbe Dateien");
    }
    const FrameRange& range = share.frames;
    // Frames read when they are needed: those of the share, in their order.
    if (framesOnDemand() && share.pictures > 0)
        readAheadWithin(range.first, range.first + (share.pictures - 1) * range.stride, range.stride, false);
    // A pipe's header is read only now, still before anything is drawn.
    if (!o.movieFile.empty() && movieRate.source == MovieRate::unknown) {
        movieRate = fileMovieRate(timeStep, o.stride);
        checkMovieRate(ffmpeg, o);
    }
    applyView(o);
    hintFastDraw();
    // Frames of the other shares of a --chunk are none of an earlier export's.
    warnOfStaleFrames(o, selected);
    // From here an interrupt is noted and acted on between the pictures.
    catchInterrupts(noteInterrupt);
    std::string error;
    const int total = share.pictures;
    const bool movie = !o.movieFile.empty() && total > 0;  // a share without frames has no piece
    movieIsAPiece = o.chunk.given;
    if (movie && o.chunk.given) {
        PieceRecord piece{o.chunk.index, o.chunk.count, selected, selected.count(), viewChecksum(o.width, o.height)};
        setMovieComment(pieceRecordText(piece));
    }
    if (movie && !startMovie(ffmpeg, o.movieFile, movieFormat(o), &error)) fail(EXIT_FAILED, error);
    endIfInterrupted();

    std::vector<unsigned char> picture;
    int passedOver = 0;
    for (int i = 0; i < total; ++i) {
        const int frame = range.first + i * range.stride;
        const int next = i + 1 < total ? frame + range.stride : -1;
        const std::string record = pictureRecord(frame, o.width, o.height);
        if (passOver(o, frame, record, &picture))
            ++passedOver;
        else
            exportFrame(o, frame, next, record, &picture);
        reportProgress(i + 1, total, frame);
    }
    if (movie && !finishMovie(&error)) fail(EXIT_FAILED, error);
    endIfInterrupted();

    keepMadeOutputFolders();
    if (o.skipExisting) reportPassedOver(o, passedOver, total);
    if (total == 0) {
        consolePrintf(stdout, "# 0 Bilder in %s geschrieben\n", o.outputFolder.c_str());
        endIfInterruptedAtTheEnd();
        return 0;
    }
    consolePrintf(stdout, "# %d %s in %s geschrieben (%s bis %s)\n", total, total == 1 ? "Bild" : "Bilder",
                  o.outputFolder.c_str(), frameFileName(range.first).c_str(),
                  frameFileName(range.first + (total - 1) * range.stride).c_str());
    if (movie) consolePutsComposed(movieSummary(o.movieFile, total, movieRate), stdout);
    endIfInterruptedAtTheEnd();
    return 0;
}
