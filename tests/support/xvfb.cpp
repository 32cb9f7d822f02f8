/*
 * Ties an Xvfb child process to an object's lifetime, and points this process's DISPLAY at such a
 * server when a test needs one.
 */
#include "xvfb.h"

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "export/child_process.h"
#include "export/private_display.h"

namespace testsupport {

Xvfb::Xvfb(const std::string& screen, bool resets)
{
    XServer server;
    if (startXvfb(screen, SIGTERM, &server, resets) != XvfbFault::none)
        throw std::runtime_error("Xvfb did not start (is the package xvfb installed?)");
    pid_ = server.pid;
    display_ = server.display;
}

Xvfb::~Xvfb()
{
    stopChild(pid_, SIGTERM, 2000);
}

void ensureDisplay()
{
    // Held for the process: the test's window follows.
    if (!holdDisplay()) usePrivateDisplay();
}

void usePrivateDisplay()
{
    static std::unique_ptr<Xvfb> own;
    // On a repeated call the new server is up before the assignment stops the old one.
    own = std::make_unique<Xvfb>();
    setenv("DISPLAY", own->display().c_str(), 1);
}

}  // namespace testsupport
