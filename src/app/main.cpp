// Quirlwerk: plays the frames of a streakline file of a stirred vessel in an
// OpenGL window, with the stirrer moved by the control curve in kurve.dat.
#include <GL/freeglut.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/follow_intake.h"
#include "app/input_warnings.h"
#include "app/picture_saving.h"
#include "app/startup.h"
#include "app/viewer_options.h"
#include "data/console_text.h"
#include "data/frame_reading.h"
#include "data/store_commit.h"
#include "data/streak_input.h"
#include "input/animation_driver.h"
#include "input/timebar_input.h"
#include "render/frame_renderer.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

const int EXIT_BAD_OPTION = 2;  // exit status: an option of our own cannot be used

// A value that cannot be used: what is wrong, in one line.
[[noreturn]] void refuseOption(const std::string& why)
{
    std::fflush(stdout);
    consolePutsComposed("# Fehler: " + why + "\n", stderr);
    std::exit(EXIT_BAD_OPTION);
}

// A command line of the wrong form: what is wrong, and the options.
[[noreturn]] void refuseUsage(const std::string& why)
{
    std::fflush(stdout);
    consolePutsComposed("# Fehler: " + why + "\n", stderr);
    consolePuts(viewerOptionsHelp().c_str(), stderr);
    std::exit(EXIT_BAD_OPTION);
}

// A file that is there and is not a regular file (a pipe, a device) has no
// size to watch and nothing to read again; a compressed file grows by
// blocks that end anywhere, and what is appended cannot be read alone.
void refuseToFollowWhatDoesNotGrow()
{
    StreakInput in;
    if (openStreakInput(streakFileName, OpenFor::peeking, in) == ESPIPE)
        refuseOption("--follow folgt nur gew\xF6hnlichen Dateien, und " + streakFileName + " ist keine");
    closeStreakInput(in);
    if (const Compression c = compressionOfFile(streakFileName); c != Compression::none)
        refuseOption("--follow folgt keinen komprimierten Dateien, und " + streakFileName + " ist mit " +
                     compressionName(c) + " komprimiert");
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
        consolePuts(viewerOptionsHelp().c_str(), stdout);
        consolePuts(viewerKeysHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quirlwerk %s\n", QUIRLWERK_VERSION);
        return 0;
    }
    if (!refused.empty()) options.badUsage ? refuseUsage(refused) : refuseOption(refused);
    if (!options.streakFileGiven) refuseUsage("die Streakline-Datei fehlt");
    if (const std::string fault = logRangeFault(options.presentation); !fault.empty()) refuseOption(fault);
    for (const std::string& warning : options.warnings) consolePutsComposed(warning, stderr);
    streakFileName = options.streakFile;
    if (!options.curveFile.empty()) curveFileName = options.curveFile;
    valueColumn = options.valueColumn;
    if (!options.fileNameMeant.empty()) streakFileNameHint = "; gemeint ist wohl " + options.fileNameMeant;
    if (options.follow) refuseToFollowWhatDoesNotGrow();
    frameReadingChoice = options.reading;
    frameReadingChoice.drawing = tracerDrawingMemory(options.presentation.fastDraw);
    explainMissingDisplay(argv[0]);
    openViewerWindow(&argc, argv, options.width, options.height);
    applyStartOptions(options);
    const bool headerRead = options.follow ? readInputFilesToFollow() : (readInputFiles(), true);
    // Options that need the file's time step or frames wait for a header
    // still to come; until it comes there is nothing to play.
    auto applyOptionsOfTheFile = [options] {
        const std::string unusable = applyHeaderOptions(options, options.follow);
        if (!unusable.empty()) refuseOption(unusable);
        if (const std::string fault = logScaleRefusal(options); !fault.empty()) refuseOption(fault);
    };
    if (headerRead) {
        applyOptionsOfTheFile();
        if (!options.follow) hintFastDraw();
    } else {
        holdAnimation(true);
    }
    registerCallbacks();
    if (options.keys) registerKeyCallbacks();
    if (options.presentation.timebar) registerTimebarCallbacks(options.keys);
    if (options.sizeGiven) checkWindowSize(options.width, options.height);
    if (options.follow) startFollowTimer(applyOptionsOfTheFile);
    glutMainLoop();
    return 0;
}
