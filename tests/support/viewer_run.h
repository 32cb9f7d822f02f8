// The real viewer in a window on a private X server, driven and inspected with
// the X tools a user would have: xdotool, xwininfo, ImageMagick.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "xvfb.h"

namespace testsupport {

// Runs an X client (xdotool, xwininfo, import, ...) on display and waits for it.
RunResult runOnDisplay(const Xvfb& x, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// The id of the window whose title matches the regular expression exactly,
// waiting up to the timeout for it to appear; empty if it did not.
std::string findWindow(const Xvfb& x, const std::string& titleRegex,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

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

// A view as the viewer's variables viewRotX, viewRotZ (degrees), viewPanX,
// viewPanY and viewZoom (scene units) hold it.
struct View {
    double rotX = 0, rotZ = 0, panX = 0, panY = 0, zoom = 0;
};

struct Pixel {
    int x, y;  // column, row from the top
};

// Where a scene point lands, worked out apart from the viewer's code: turned
// about z, then about x, moved by pan and zoom, seen from 2 units away through
// a 6 degree perspective in a width x height viewport.
Pixel projectToWindow(double px, double py, double pz, const View& v, int width, int height);

// The window's content as the X server holds it (ImageMagick's import); empty on failure.
Image screenshot(const Xvfb& x, const std::string& window);

// A PNG file decoded to 8-bit RGB (libpng); empty when it cannot be read.
Image readPng(const std::string& path);

// How two pictures differ: their sizes, or how many pixels and the first of
// them with both colours; empty when they are equal.
std::string difference(const Image& want, const Image& got);

// The environment entries that preload the libraries into a program; a
// sanitized program is told to accept a preload that is not sanitized.
std::vector<std::string> preloading(const std::vector<std::string>& libraries);

// The test's side of frame_counter.so: a fresh file of zero counts that a
// program given environment() counts its buffer swaps, redisplay requests
// and timers into.  Read at any moment; the waits poll every 10 ms.
class FrameCounts {
public:
    FrameCounts();
    ~FrameCounts();
    FrameCounts(const FrameCounts&) = delete;
    FrameCounts& operator=(const FrameCounts&) = delete;

    // The preload, with the libraries also to be preloaded, and the name of the file.
    std::vector<std::string> environment(const std::vector<std::string>& alsoPreloaded = {}) const;
    bool attached() const;       // the program has mapped the file
    uint64_t swaps() const;      // pictures shown so far
    uint64_t redisplays() const; // pictures asked for so far
    uint64_t timers() const;     // timers set so far (the pacing of --fps, the follower's)
    // The milliseconds each timer from the n-th (counted from 0) on was set
    // for, in order; of the latest 64 at most.
    std::vector<unsigned> timerDelaysFrom(uint64_t n) const;
    // Waits until at least n timers have been set; false after the timeout.
    bool awaitTimers(uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Waits until at least n swaps have been made; false after the timeout.
    bool awaitSwaps(uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits until at least n redisplays have been asked for; false after the timeout.
    bool awaitRedisplays(uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits for a stretch of `quiet` in which neither count moves, in a
    // program that has mapped the file: nothing is drawn or asked for.  True
    // as soon as one has passed; false when none came within the timeout.
    bool awaitQuiet(std::chrono::milliseconds quiet = std::chrono::seconds(1),
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // "attached, 12 swaps, 14 redisplays": for failure messages.
    std::string describe() const;

private:
    std::string path_;
    void* mapped_ = nullptr;
};

// The test's side of map_hold.so: a program given preload() and
// environment() stops at the request that maps its window, before the window
// is shown, until release().
class MapHold {
public:
    std::string preload() const;      // the library
    std::string environment() const;  // where it and the test meet
    // The window's id ("0x1e00002") once the program is held; empty when it
    // was not within the timeout.
    std::string awaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    void release() const;

private:
    TempDir meeting_;
};

// The viewer started on its own X server in workingDirectory with arguments,
// counting its frames into frames(); a launcher (such as {"apitrace",
// "trace", ...}) runs it when given, and the libraries of preloads are
// preloaded beside the frame counter.
class ViewerRun {
public:
    ViewerRun(const std::string& workingDirectory, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {},
              const std::vector<std::string>& launcher = {},
              const std::vector<std::string>& preloads = {});
    Xvfb& x() { return *x_; }
    Background& process() { return *process_; }
    const FrameCounts& frames() const { return *frames_; }
    // Waits for the window and moves it to the screen's origin; empty if it never came.
    const std::string& window();

private:
    std::unique_ptr<Xvfb> x_;
    std::unique_ptr<FrameCounts> frames_;
    std::unique_ptr<Background> process_;
    std::string window_;
};

}  // namespace testsupport
