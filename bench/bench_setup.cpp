/*
 * Prepares the state the drawing benchmarks share: one window per process, and a frame store
 * filled from the file asked for, with its fullest frame made current. Successive calls reuse the
 * window, and also the loaded data while the file stays the same. Reading happens under a
 * QuietStdout object, which redirects descriptor 1 and puts it back when its scope ends.
 */
#include "bench_setup.h"

#include <GL/freeglut.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/driven_window.h"
#include "data/control_curve.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "state/viewer_state.h"
#include "state/viewer_window.h"
#include "store_reset.h"

namespace bench {

namespace {

bool windowOpen = false;

size_t storedPoints()
{
    size_t n = 0;
    for (const auto& frame : frameStreakNo) n += frame.size();
    return n;
}

}  // namespace

size_t openWindowOnLargestFrame(const std::string& file, const std::string& curve)
{
    if (!windowOpen) {
        // No idle callback, so that nothing moves on to another frame.
        int argc = 1;
        char name[] = "quirlwerk";
        char* argv[] = {name, nullptr};
        const auto wait = std::chrono::seconds(20);
        if (openDrivenWindow(&argc, argv, VIEWER_WINDOW_WIDTH, VIEWER_WINDOW_HEIGHT, wait, wait) !=
            DrivenWindow::shown) {
            std::fprintf(stderr, "the viewer's window did not appear\n");
            std::exit(1);
        }
        windowOpen = true;
    }
    // Interleaved benchmarks may alternate between two files; each change of file loads the store
    // anew, outside their timed loops.
    if (streakFileName != file || storedPoints() == 0) {
        QuietStdout quiet;
        testsupport::clearFrameStore();
        streakFileName = file;
        readStreaklines();
        // The curve is read just while none is held, so a different curve name in a later call has
        // no effect.
        if (curveT.empty()) readControlCurve(curve.c_str());
    }
    size_t largest = 0;
    currentFrame = 0;
    // The strict comparison keeps the first of equals: sizes 5, 9, 9 select frame 1 and return 9.
    // An empty store gives frame 0 and 0 points.
    for (size_t f = 0; f < frameStreakNo.size(); ++f)
        if (frameStreakNo[f].size() > largest) {
            largest = frameStreakNo[f].size();
            currentFrame = static_cast<int>(f);
        }
    return largest;
}

QuietStdout::QuietStdout()
{
    // Text already buffered still belongs to the real output.
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
}

QuietStdout::~QuietStdout()
{
    // Flushed before the descriptor is restored, or the silenced text would appear after all.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
}

}  // namespace bench
