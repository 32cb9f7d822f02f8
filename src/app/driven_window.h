// The viewer's window for programs that draw their pictures themselves (the
// exporter, the tests, the benchmark) instead of leaving it to the event loop.
#pragma once

#include <chrono>

// How far the window got before openDrivenWindow returned.
enum class DrivenWindow {
    shown,         // reshaped, and reported visible
    reshapedOnly,  // reshaped, but not reported visible within the wait
    timedOut,      // not even reshaped: it has no projection
};

// Opens the window of width x height pixels at the screen's origin through the
// viewer's own start-up (openViewerWindow), with the viewer's reshape and a
// display callback that draws nothing, and handles its events until it is
// reshaped and reported visible.  Visibility is waited for up to
// visibilityWait, the reshape up to timeout.  At the origin, where no window
// manager moves it, a window of any size lies on the screen.
DrivenWindow openDrivenWindow(int* argc, char** argv, int width, int height,
                              std::chrono::milliseconds visibilityWait, std::chrono::milliseconds timeout);
