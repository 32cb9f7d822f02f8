// Private X servers for tests that open windows.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// An Xvfb on a display number it picks itself, so that concurrent tests never
// share one.  Ready for connections when the constructor returns; stopped by
// the destructor.  It resets when its last client leaves only if resets, as
// Xvfb does by itself and under xvfb-run.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x1024x24", bool resets = false);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }   // ":N"
    std::string environment() const { return "DISPLAY=" + display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// For tests that open a window in their own process: leaves DISPLAY alone when
// it reaches a server, otherwise starts a private Xvfb that lives as long as
// the process and points DISPLAY at it.
void ensureDisplay();

// For tests that read back the pixels of a window in their own process:
// always starts a private Xvfb that lives as long as the process and points
// DISPLAY at it, so that no other test's window can cover this one.
void usePrivateDisplay();

}  // namespace testsupport
