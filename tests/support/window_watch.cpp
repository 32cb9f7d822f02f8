/*
 * Counts new top-level windows by selecting substructure events on the root window over its own X
 * connection and draining the queue on request.
 */
#include "window_watch.h"

#include <X11/Xlib.h>

namespace testsupport {

struct WindowWatch::Connection {
    Display* display = nullptr;
};

WindowWatch::WindowWatch(const std::string& display) : x_(std::make_unique<Connection>())
{
    x_->display = XOpenDisplay(display.c_str());
    if (x_->display == nullptr) return;
    XSelectInput(x_->display, DefaultRootWindow(x_->display), SubstructureNotifyMask);
    // Makes sure the server has taken up the selection before the constructor returns.
    XSync(x_->display, False);
}

WindowWatch::~WindowWatch()
{
    if (x_->display != nullptr) XCloseDisplay(x_->display);
}

bool WindowWatch::watching() const
{
    return x_->display != nullptr;
}

// Needs an open connection, so check watching() first.
int WindowWatch::created()
{
    // After the round trip every event the server sent before it is here.
    XSync(x_->display, False);
    int n = 0;
    while (XPending(x_->display) > 0) {
        XEvent e;
        XNextEvent(x_->display, &e);
        n += e.type == CreateNotify;
    }
    return n;
}

}  // namespace testsupport
