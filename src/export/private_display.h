// X servers of our own (Xvfb), for a window where no display is reachable:
// the exporter's on a cluster node or in CI, and one per test.
#pragma once

#include <sys/types.h>

#include <string>

// Connects to the X server DISPLAY names and holds the connection until
// releaseDisplay; false when none accepts one.  Held while the toolkit opens
// its own: an X server that resets when its last client leaves (Xvfb by
// itself and under xvfb-run) refuses connections during the reset.
bool holdDisplay();
void releaseDisplay();

// A running Xvfb and the display it serves.
struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Why an Xvfb could not be had.
enum class XvfbFault {
    none,
    notInstalled,  // no Xvfb in PATH
    noPipe,        // no pipe to learn its display number through
    notStarted,    // it could not be started
    noDisplay,     // it ended, or named no display within 20 s
};

// Starts Xvfb with one screen ("WxHxDEPTH") on a display number it picks
// itself, so that servers started at the same time never share one, and
// waits until it accepts connections.  It gets deathSignal should this
// process end without stopping it (stopChild with SIGTERM does).  It keeps
// going when its last client leaves unless resets, as Xvfb without
// -noreset does by itself.
XvfbFault startXvfb(const std::string& screen, int deathSignal, XServer* server, bool resets = false);

// The exporter's private display: an Xvfb with a screen of at least width x
// height pixels at depth 24, with DISPLAY pointed at it.  Stopped by
// stopPrivateDisplay, which is also registered to run at exit and is safe
// in a signal handler.  Returns the display's name (":N"), or an empty text
// and *error.
std::string startPrivateDisplay(int width, int height, std::string* error);
void stopPrivateDisplay();

// The process id of the private display's server while it runs, else -1.
pid_t privateDisplayProcess();
