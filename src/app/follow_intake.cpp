#include "app/follow_intake.h"

#include <GL/freeglut.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/input_warnings.h"
#include "app/startup.h"
#include "data/console_text.h"
#include "data/follower.h"
#include "data/frame_reading.h"
#include "data/frames_on_demand.h"
#include "data/frame_store.h"
#include "input/animation_driver.h"
#include "render/tracer_array_cache.h"
#include "state/frame_steps.h"
#include "state/presentation.h"
#include "state/vessel.h"
#include "state/viewer_state.h"

namespace {

const unsigned TAKE_INTERVAL_MS = 50;  // between two looks for the follower's frames
// ... while the follower reads what it found: the frames are taken in soon
// after they are ready, and nothing is looked for often while none come.
const unsigned TAKE_SOON_MS = 2;

// A test seam: while the file that QUIRLWERK_FOLLOW_HOLD names exists, the
// reading of an append waits in its middle, and NAME.reached exists.
const char HOLD_VARIABLE[] = "QUIRLWERK_FOLLOW_HOLD";
// Set (to anything but 0), the follower looks at the file only every half
// second, as on a network file system, where no changes are reported.
const char POLL_ONLY_VARIABLE[] = "QUIRLWERK_FOLLOW_POLL_ONLY";
// A test seam: the milliseconds between two looks at the file's size, in
// place of the half second, for tests of what change reports alone wake.
const char POLL_MS_VARIABLE[] = "QUIRLWERK_FOLLOW_POLL_MS";
// For the benchmark: the follower writes a line to the file this names
// after each reading of an append, with its bytes and the nanoseconds
// their parse took.
const char TIMES_VARIABLE[] = "QUIRLWERK_FOLLOW_TIMES";

std::string limitsShown;               // the limits line printed last
ShortLines shortLinesShown;            // what the warning of lines with too few numbers said last
PointsOutside outsideSoFar;            // the store's points against the vessel, counted so far ...
size_t countedFrame = 0;               // ... up to this frame
size_t countedPoints = 0;              // ... and so many of its points
std::string outsideShown;              // the warning of points outside the vessel printed last
std::string headerShown;               // the header's warning printed last
bool headerRead = false;               // the store holds a reading with its header
bool headerEverRead = false;           // it has held one since start-up
std::function<void()> headerCallback;  // runs once when a header comes after start-up
bool fastDrawHinted = false;           // the hint for big frames was given
size_t framesHinted = 0;               // closed frames looked at for it

// Counts the points the store has gained since the last count (all of them
// after a reading from the start).
void countNewPoints(bool fromTheStart)
{
    if (fromTheStart) {
        outsideSoFar = PointsOutside();
        countedFrame = countedPoints = 0;
    }
    // Read through the index, the index counts them all.
    if (framesOnDemand()) {
        outsideSoFar = pointsOutsideOfTheIndex();
        return;
    }
    outsideSoFar = together(outsideSoFar, countPointsOutside(countedFrame, countedPoints));
    countedFrame = frameStreakNo.size() - 1;
    countedPoints = frameStreakNo[countedFrame].size();
}

// Prints a warning about the file read so far when it says something new.
void warnAgainIfChanged(const std::string& warning, std::string& shown)
{
    if (warning == shown) return;
    shown = warning;
    if (!warning.empty()) consolePutsComposed(warning, stderr);
}

bool sameWarning(const ShortLines& a, const ShortLines& b)
{
    return a.count == b.count && a.firstLine == b.firstLine;
}

void holdWhileAsked()
{
    const char* hold = std::getenv(HOLD_VARIABLE);
    if (hold == nullptr || *hold == '\0' || ::access(hold, F_OK) != 0) return;
    const std::string reached = std::string(hold) + ".reached";
    if (std::FILE* mark = std::fopen(reached.c_str(), "w")) std::fclose(mark);
    while (::access(hold, F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::unlink(reached.c_str());
}

// The hint for big frames, once, when a closed frame of the loop first
// holds more points than drawing them point by point takes well.
void hintFastDrawOnce(bool fromTheStart)
{
    if (fromTheStart) framesHinted = 0;
    const size_t closed = static_cast<size_t>(std::max(frameCount, 0));
    if (!fastDrawHinted && closed > framesHinted) fastDrawHinted = hintFastDrawForFrames(framesHinted, closed);
    framesHinted = closed;
}

// Where the user waits for the frame --frame named: once the loop holds
// it, it is shown, and plays on unless --paused.
void goToAwaitedFrame()
{
    if (awaitedFrame < 0 || awaitedFrame > lastLoopFrame()) return;
    currentFrame = awaitedFrame;
    endFrameWait();
    if (playAwaitedFrame) resumeAnimation();
}

bool pollOnlyAsked()
{
    const char* v = std::getenv(POLL_ONLY_VARIABLE);
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// Where QUIRLWERK_FOLLOW_TIMES asks for them, the follower's readings.
void tellReading(uint64_t bytes, std::chrono::nanoseconds parse)
{
    const char* path = std::getenv(TIMES_VARIABLE);
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* times = std::fopen(path, "a")) {
        std::fprintf(times, "%llu %lld\n", static_cast<unsigned long long>(bytes), static_cast<long long>(parse.count()));
        std::fclose(times);
    }
}

void takeInFollowedFrames(int);

// The next look for the follower's frames: soon while it reads what it
// found, else after the usual interval.
void lookAgain()
{
    glutTimerFunc(followedFramesComing() ? TAKE_SOON_MS : TAKE_INTERVAL_MS, takeInFollowedFrames, 0);
}

void takeInFollowedFrames(int)
{
    struct LookAgain {
        ~LookAgain() { lookAgain(); }
    } again;
    // Only this thread takes what waits, so what waits now is still there
    // below.  The builder of the vertex arrays reads the store on a thread
    // of its own: it stops while the store changes.
    if (!followedFramesWaiting()) return;
    holdTracerBuilder();
    const int before = frameCount;
    const FollowedFrames taken = commitFollowedFrames();
    if (taken.reread) releaseTracerArrays();
    if (!taken.notices.empty()) std::fflush(stdout);
    for (const std::string& notice : taken.notices) consolePutsComposed(notice, stderr);
    if (taken.emptied) {
        // Nothing read of the new file yet: what is said of it comes when it is.
        limitsShown = outsideShown = headerShown = "";
        shortLinesShown = shortLines;
        countNewPoints(true);
        currentFrame = 0;
        headerRead = false;
        holdAnimation(true);
        glutPostRedisplay();
    } else if (taken.storeChanged) {
        if (taken.reread) {
            limitsShown = limitsLine();
            if (frameCount > 0) consolePrintf(stdout, "# %d Frames\n", frameCount);
        } else {
            if (frameCount > before) consolePrintf(stdout, "# %d Frames\n", frameCount);
            if (limitsLine() != limitsShown) {
                limitsShown = limitsLine();
                printReadingLines(LIMITS_LINE);
            }
        }
        std::fflush(stdout);
        if (!sameWarning(shortLines, shortLinesShown)) {
            shortLinesShown = shortLines;
            warnOfShortLines(stderr, shortLines);
        }
        countNewPoints(taken.reread);
        warnAgainIfChanged(pointsOutsideWarning(outsideSoFar), outsideShown);
        warnAgainIfChanged(headerWarning(), headerShown);
        hintFastDrawOnce(taken.reread);
        if (headerRead) {
            // While --frame is waited for, frame 0 stays until the loop holds it.
            if (awaitedFrame < 0)
                currentFrame = frameAfterTakingIn(currentFrame, before, frameCount, !animating, taken.reread);
        } else {
            // The header has come: from here on as if the file had been
            // there at start-up with what it holds now.
            headerRead = true;
            if (!headerEverRead) {
                headerEverRead = true;
                if (headerCallback) headerCallback();
            }
            holdAnimation(false);
        }
        goToAwaitedFrame();
        glutPostRedisplay();
    }
}

}  // namespace

bool readInputFilesToFollow()
{
    checkControlCurveBeforeReading();
    frameReadingChoice.vesselRadius = VESSEL_RADIUS;
    frameReadingChoice.vesselHalfHeight = VESSEL_HALF_HEIGHT;
    setFrameReadFailure(endOnStreakReadFailure);
    const FirstFollowedReading first = readToFollow(defaultReadOptions());
    if (first.outcome.status == ReadOutcome::cannotIndex) {
        std::fflush(stdout);
        consolePutsComposed("# Fehler: " + onDemandRefusal() + "\n", stderr);
        std::exit(2);
    }
    const bool waiting = first.waiting;
    if (waiting) {
        std::fflush(stdout);
        std::string notice = followWaitingNotice(first.outcome.status == ReadOutcome::noHeaderYet);
        if (first.outcome.status == ReadOutcome::cannotOpen && !streakFileNameHint.empty() && !notice.empty())
            notice.insert(notice.size() - 1, streakFileNameHint);
        consolePutsComposed(notice, stderr);
    } else if (!first.outcome.ok()) {
        endOnStreakReadFailure(first.outcome);
    }
    const CurveReadResult curve = readControlCurveFile();
    if (!waiting) {
        hintFastDrawOnce(true);
        warnOfImplausibleInput(curveFileName, curve);
        countNewPoints(true);
        outsideShown = pointsOutsideWarning(outsideSoFar);
        headerShown = headerWarning();
    }
    headerRead = headerEverRead = !waiting;
    limitsShown = limitsLine();
    shortLinesShown = shortLines;
    FollowOptions follow;
    // The viewer draws on the thread that is left.
    follow.threads = std::max(defaultReadOptions().threads, 2u) - 1;
    follow.whileReading = holdWhileAsked;
    follow.changeReports = !pollOnlyAsked();
    if (const char* ms = std::getenv(POLL_MS_VARIABLE); ms != nullptr && std::atol(ms) > 0)
        follow.pollInterval = std::chrono::milliseconds(std::atol(ms));
    follow.afterReading = tellReading;
    startFollowing(first, follow);
    return headerRead;
}

void startFollowTimer(const std::function<void()>& whenHeaderCame)
{
    headerCallback = whenHeaderCame;
    glutTimerFunc(TAKE_INTERVAL_MS, takeInFollowedFrames, 0);
}

int frameAfterTakingIn(int current, int framesBefore, int framesAfter, bool paused, bool reread)
{
    if (reread) return current > framesAfter ? 0 : current;
    // With no frame separator yet, the loop is frame 0 alone.
    const int lastBefore = std::max(framesBefore, 1) - 1;
    if (paused && current == lastBefore && framesAfter > framesBefore) return framesAfter - 1;
    return current;
}
