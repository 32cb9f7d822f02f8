/*
 * Starts and stops Xvfb servers and can hold one X connection open. startXvfb launches the server
 * with a pipe on which it reports its display number, and hands out pid and name only once that
 * number has arrived. startPrivateDisplay builds on it for the one server kept in privateDisplay
 * and publishes its name in DISPLAY, which holdDisplay reads. So a private display has to be
 * started before holdDisplay can connect to it.
 */
#include "export/private_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "export/child_process.h"

namespace {

const int XVFB_START_TIMEOUT_MS = 20000;  // until Xvfb names its display
const int XVFB_MIN_WIDTH = 1280;          // screen of the private display, pixels
const int XVFB_MIN_HEIGHT = 1024;
const int XVFB_STOP_GRACE_MS = 2000;      // from SIGTERM to SIGKILL

XServer privateDisplay;           // the exporter's Xvfb, pid -1 when none runs
Display* heldDisplay = nullptr;  // the connection holdDisplay keeps, or null

// Reads the display number that Xvfb writes once it accepts connections.
std::string awaitDisplayNumber(int fd)
{
    std::string number;
    pollfd p{fd, POLLIN, 0};
    int left = XVFB_START_TIMEOUT_MS;
    // Every round is charged 100 ms however soon poll returns, so there are at most 200 rounds,
    // and data or signals arriving early shorten the real wait.
    while (number.find('\n') == std::string::npos && left > 0) {
        const int r = poll(&p, 1, 100);
        left -= 100;
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char c[16];
        const ssize_t n = read(fd, c, sizeof c);
        // End of file: no process holds the write end any more, so no number can follow.
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
    }
    const size_t end = number.find('\n');
    // Without the newline the digits may be cut short, so a partial number counts as none.
    return end == std::string::npos ? "" : number.substr(0, end);
}

}  // namespace

bool holdDisplay()
{
    // Dropping a connection held from before keeps a second call from leaking it.
    releaseDisplay();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    heldDisplay = XOpenDisplay(name);
    return heldDisplay != nullptr;
}

void releaseDisplay()
{
    if (heldDisplay != nullptr) XCloseDisplay(heldDisplay);
    heldDisplay = nullptr;
}

XvfbFault startXvfb(const std::string& screen, int deathSignal, XServer* server, bool resets)
{
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) return XvfbFault::notInstalled;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return XvfbFault::noPipe;
    ChildSetup setup;
    setup.keepFd = fds[1];
    setup.deathSignal = deathSignal;
    // Xvfb writes the number of the display it chose to descriptor 3.
    std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    if (!resets) argv.push_back("-noreset");
    const pid_t pid = startChild(xvfb, argv, setup);
    // Our copy of the write end must go, or read would never report end of file after Xvfb dies.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return XvfbFault::notStarted;
    }
    const std::string number = awaitDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        // The child may still be running, and the caller gets no pid to stop it with.
        stopChild(pid, SIGTERM, XVFB_STOP_GRACE_MS);
        return XvfbFault::noDisplay;
    }
    server->pid = pid;
    server->display = ":" + number;
    return XvfbFault::none;
}

std::string startPrivateDisplay(int width, int height, std::string* error)
{
    static bool registered = false;
    // Each atexit call adds another entry, so the handler is registered just once.
    if (!registered) {
        std::atexit(stopPrivateDisplay);
        registered = true;
    }
    // Each side is raised on its own: 1920 x 800 asks for "1920x1024x24".
    const std::string screen = std::to_string(std::max(width, XVFB_MIN_WIDTH)) + "x" +
                               std::to_string(std::max(height, XVFB_MIN_HEIGHT)) + "x24";
    switch (startXvfb(screen, SIGTERM, &privateDisplay)) {
    case XvfbFault::none:
        break;
    case XvfbFault::notInstalled:
        *error = "kein Display erreichbar, und Xvfb ist nicht zu finden (Debian-Paket xvfb)";
        return "";
    case XvfbFault::noPipe:
        *error = "kein Display erreichbar, und f\xFCr Xvfb fehlt eine Pipe";
        return "";
    case XvfbFault::notStarted:
        *error = "kein Display erreichbar, und Xvfb l\xE4sst sich nicht starten";
        return "";
    case XvfbFault::noDisplay:
        *error = "kein Display erreichbar, und Xvfb meldet kein eigenes Display";
        return "";
    }
    // Set only after a successful start, so a failure leaves the caller's DISPLAY as it was.
    setenv("DISPLAY", privateDisplay.display.c_str(), 1);
    return privateDisplay.display;
}

void stopPrivateDisplay()
{
    if (privateDisplay.pid > 0) {
        stopChild(privateDisplay.pid, SIGTERM, XVFB_STOP_GRACE_MS);
        // Makes a further call do nothing, such as the one at exit after an explicit stop.
        privateDisplay.pid = -1;
    }
}

pid_t privateDisplayProcess()
{
    return privateDisplay.pid;
}
