#include "bench_setup.h"

#include <GL/freeglut.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/startup.h"
#include "app/viewer_state.h"
#include "data/control_curve.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"

namespace bench {

namespace {

constexpr int WINDOW_WIDTH = 450;   // pixels, as the viewer's
constexpr int WINDOW_HEIGHT = 550;  // pixels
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
        int argc = 1;
        char name[] = "quirlwerk";
        char* argv[] = {name, nullptr};
        openViewerWindow(&argc, argv, WINDOW_WIDTH, WINDOW_HEIGHT);
    }
    if (streakFileName != file || storedPoints() == 0) {
        QuietStdout quiet;
        clearFrameStore();
        streakFileName = file;
        readStreaklines();
        if (curveT.empty()) readControlCurve(curve.c_str());
    }
    size_t largest = 0;
    currentFrame = 0;
    for (size_t f = 0; f < frameStreakNo.size(); ++f)
        if (frameStreakNo[f].size() > largest) {
            largest = frameStreakNo[f].size();
            currentFrame = static_cast<int>(f);
        }
    if (!windowOpen) {
        // The window's first events, as the viewer takes them; no idle
        // callback, so that nothing moves on to another frame.
        glutDisplayFunc(display);
        glutReshapeFunc(reshape);
        glutMainLoopEvent();
        reshape(WINDOW_WIDTH, WINDOW_HEIGHT);
        windowOpen = true;
    }
    return largest;
}

QuietStdout::QuietStdout()
{
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
}

QuietStdout::~QuietStdout()
{
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
}

}  // namespace bench
