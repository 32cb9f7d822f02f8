// The real viewer in a window on a private X server, driven and inspected with
// the X tools a user would have: xdotool, xwininfo, ImageMagick.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "xvfb.h"

namespace testsupport {

// Runs an X client (xdotool, xwininfo, import, ...) on display and waits for it.
RunResult runOnDisplay(const Xvfb& x, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// The id of the window whose title matches the regular expression exactly,
// waiting up to the timeout for it to appear; empty if it did not.
std::string findWindow(const Xvfb& x, const std::string& titleRegex,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// An RGB picture, rows from the top, 8 bits a channel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3 bytes
    bool empty() const { return rgb.empty(); }
    // Channel c (0 red, 1 green, 2 blue) at column x, row y from the top.
    int at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
    bool operator==(const Image& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// The window's content as the X server holds it (ImageMagick's import); empty on failure.
Image screenshot(const Xvfb& x, const std::string& window);

// A PNG file decoded to 8-bit RGB (libpng); empty when it cannot be read.
Image readPng(const std::string& path);

// Processor time a process has used so far, in seconds (user and system).
double cpuSeconds(pid_t pid);

// The viewer started on its own X server in workingDirectory with arguments;
// a launcher (such as {"apitrace", "trace", ...}) runs it when given.
class ViewerRun {
public:
    ViewerRun(const std::string& workingDirectory, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {},
              const std::vector<std::string>& launcher = {});
    Xvfb& x() { return *x_; }
    Background& process() { return *process_; }
    // Waits for the window and moves it to the screen's origin; empty if it never came.
    const std::string& window();

private:
    std::unique_ptr<Xvfb> x_;
    std::unique_ptr<Background> process_;
    std::string window_;
};

}  // namespace testsupport
