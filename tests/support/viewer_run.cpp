/*
 * Starts the viewer on an X display of its own and observes it from outside. ViewerRun creates the
 * display and the FrameCounts, passes both to the process through its environment and finds the
 * window when first asked. FrameCounts reads counters in a mapped file whose path the environment
 * carries, and its await methods poll them. MapHold signals through files in a shared directory
 * instead. The picture functions take or load images, predict where a point lands and name the
 * first differing pixel.
 */
#include "viewer_run.h"

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "frame_counts.h"

#ifndef QUIRLWERK_BINARY
#error "QUIRLWERK_BINARY must name the viewer's executable"
#endif
#ifndef QUIRLWERK_FRAME_COUNTER
#error "QUIRLWERK_FRAME_COUNTER must name frame_counter.so"
#endif

namespace testsupport {

RunResult runOnDisplay(const Xvfb& x, const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    RunOptions o;
    o.environment = {x.environment()};
    o.timeout = timeout;
    return runProcess(argv, o);
}

std::string findWindow(const Xvfb& x, const std::string& titleRegex, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is looked at only between searches, so a slow xdotool run can go past it.
    while (std::chrono::steady_clock::now() < deadline) {
        RunResult r = runOnDisplay(x, {"xdotool", "search", "--name", titleRegex});
        // With several matches the first id printed is taken.
        if (r.exited && r.exitStatus == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

Image screenshot(const Xvfb& x, const std::string& window)
{
    RunResult r = runOnDisplay(x, {"import", "-window", window, "-depth", "8", "ppm:-"});
    Image image;
    if (!r.exited || r.exitStatus != 0) return image;
    // Binary PPM: "P6", width, height, maximum value, one blank, then the pixels.
    std::istringstream header(r.out);
    std::string magic;
    int maxValue = 0;
    header >> magic >> image.width >> image.height >> maxValue;
    if (magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0) return Image{};
    // After the maximum value the stream stands on the single blank. For "P6\n640 480\n255\n"
    // tellg gives 14 and the pixels start at 15. Skipping white space instead could swallow
    // pixels, since a colour byte may equal a blank.
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
    // Truncated output gives an empty image, so the copy below never runs past the end.
    if (r.out.size() < start + bytes) return Image{};
    image.rgb.assign(r.out.begin() + static_cast<long>(start), r.out.begin() + static_cast<long>(start + bytes));
    return image;
}

Image readPng(const std::string& path)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it; libpng then
    // converts to three bytes per pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return image;
    }
    // Filled only after the read has succeeded, so a failed one returns an empty image.
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb = std::move(rgb);
    return image;
}

Pixel projectToWindow(double px, double py, double pz, const View& v, int width, int height)
{
    const double deg = M_PI / 180;
    // The point is turned about z first and then about x; the other order would land elsewhere
    // once both angles are set.
    const double cz = std::cos(v.rotZ * deg), sz = std::sin(v.rotZ * deg);
    const double x1 = px * cz - py * sz, y1 = px * sz + py * cz, z1 = pz;
    const double cx = std::cos(v.rotX * deg), sx = std::sin(v.rotX * deg);
    const double y2 = y1 * cx - z1 * sx, z2 = y1 * sx + z1 * cx;
    const double ex = x1 + v.panX, ey = y2 + v.panY, ez = z2 + v.zoom - 2;
    // The cotangent of 3 degrees, half the vertical opening angle of 6 degrees. The division by
    // -ez below needs a point in front of the eye, where ez is negative.
    const double f = 1 / std::tan(3 * deg), aspect = double(width) / height;
    const double wx = (f / aspect * ex / -ez + 1) / 2 * width;
    const double wy = (f * ey / -ez + 1) / 2 * height;
    // wy counts from the bottom, picture rows from the top. The origin in an all-zero view of 600
    // by 600 has wx = wy = 300 and so gives pixel (300, 299).
    return {static_cast<int>(std::floor(wx)), height - 1 - static_cast<int>(std::floor(wy))};
}

std::string difference(const Image& want, const Image& got)
{
    if (want.empty() || got.empty()) return want.empty() ? "no expected picture" : "no picture";
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    int count = 0, fx = -1, fy = -1;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (want.at(x, y, 0) != got.at(x, y, 0) || want.at(x, y, 1) != got.at(x, y, 1) ||
                want.at(x, y, 2) != got.at(x, y, 2)) {
                // Rows are scanned from the top, so the pixel remembered is the topmost, and the
                // leftmost in its row.
                if (count++ == 0) fx = x, fy = y;
            }
    if (count == 0) return "";
    std::ostringstream s;
    s << count << " pixels differ, the first at (" << fx << ", " << fy << ") from the top: expected "
      << want.at(fx, fy, 0) << " " << want.at(fx, fy, 1) << " " << want.at(fx, fy, 2) << ", got " << got.at(fx, fy, 0)
      << " " << got.at(fx, fy, 1) << " " << got.at(fx, fy, 2);
    return s.str();
}

std::vector<std::string> preloading(const std::vector<std::string>& libraries)
{
    std::string preload;
    for (const auto& l : libraries) preload += (preload.empty() ? "" : ":") + l;
    const char* asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as
    // preloading does. The option goes last, after those already in ASAN_OPTIONS, so that it wins
    // over an earlier setting.
    return {"LD_PRELOAD=" + preload,
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

namespace {

const QwFrameCounts& countsIn(void* mapped)
{
    return *static_cast<const QwFrameCounts*>(mapped);
}

uint64_t load(const uint64_t& counter)
{
    // Another process changes the counter, so each poll must really read memory again.
    return __atomic_load_n(&counter, __ATOMIC_SEQ_CST);
}

// Polls the condition every 10 ms until it holds or the time is up.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the time, so even a timeout of zero checks the condition once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

FrameCounts::FrameCounts()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qw-frames-XXXXXX";
    // mkstemp writes the chosen name over the X's, which is why pattern must be writable and is
    // kept as path_ only afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot create the frame count file");
    path_ = pattern;
    // Growing the empty file fills it with zeros, so the counters start at 0. Without the size,
    // touching the mapping would raise SIGBUS.
    if (ftruncate(fd, sizeof(QwFrameCounts)) != 0) {
        close(fd);
        throw std::runtime_error("cannot size " + path_);
    }
    // MAP_SHARED makes the other process's writes visible here; this side only reads. The mapping
    // stays valid after the descriptor is closed.
    void* m = mmap(nullptr, sizeof(QwFrameCounts), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) throw std::runtime_error("cannot map " + path_);
    mapped_ = m;
}

FrameCounts::~FrameCounts()
{
    munmap(mapped_, sizeof(QwFrameCounts));
    unlink(path_.c_str());
}

std::vector<std::string> FrameCounts::environment(const std::vector<std::string>& alsoPreloaded) const
{
    // The counter library comes first in LD_PRELOAD, ahead of those the caller adds.
    std::vector<std::string> libraries{QUIRLWERK_FRAME_COUNTER};
    libraries.insert(libraries.end(), alsoPreloaded.begin(), alsoPreloaded.end());
    std::vector<std::string> env = preloading(libraries);
    env.push_back(std::string(QW_FRAME_COUNTS_ENV) + "=" + path_);
    return env;
}

bool FrameCounts::attached() const { return load(countsIn(mapped_).attached) == 1; }
uint64_t FrameCounts::swaps() const { return load(countsIn(mapped_).swaps); }
uint64_t FrameCounts::redisplays() const { return load(countsIn(mapped_).redisplays); }
uint64_t FrameCounts::timers() const { return load(countsIn(mapped_).timers); }

std::vector<unsigned> FrameCounts::timerDelaysFrom(uint64_t n) const
{
    const uint64_t set = timers();
    std::vector<unsigned> delays;
    // The delays are a ring that keeps the latest QW_TIMER_DELAYS entries. With a ring of 4, ten
    // timers set and n = 2, k runs from 6 to 9 through slots 2, 3, 0, 1; older ones are
    // overwritten. The test before the subtraction prevents an unsigned wrap, and n at or past set
    // gives an empty list.
    for (uint64_t k = std::max(n, set < QW_TIMER_DELAYS ? 0 : set - QW_TIMER_DELAYS); k < set; ++k)
        delays.push_back(__atomic_load_n(&countsIn(mapped_).timerDelays[k % QW_TIMER_DELAYS], __ATOMIC_SEQ_CST));
    return delays;
}

bool FrameCounts::awaitTimers(uint64_t n, std::chrono::milliseconds timeout) const
{
    return pollUntil([&] { return timers() >= n; }, timeout);
}

bool FrameCounts::awaitSwaps(uint64_t n, std::chrono::milliseconds timeout) const
{
    // The counter is a running total, so a caller waiting for new swaps adds them to a count read
    // earlier.
    return pollUntil([&] { return swaps() >= n; }, timeout);
}

bool FrameCounts::awaitRedisplays(uint64_t n, std::chrono::milliseconds timeout) const
{
    return pollUntil([&] { return redisplays() >= n; }, timeout);
}

bool FrameCounts::awaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    uint64_t s = swaps(), r = redisplays();
    auto since = std::chrono::steady_clock::now();
    return pollUntil(
        [&] {
            const uint64_t s2 = swaps(), r2 = redisplays();
            const auto now = std::chrono::steady_clock::now();
            // Any change restarts the quiet time, and so does a counter that is not attached yet,
            // since its standing zeros would look like quiet. With quiet at 200 ms and the last
            // change at 150 ms, this succeeds at about 350 ms.
            if (s2 != s || r2 != r || !attached()) {
                s = s2;
                r = r2;
                since = now;
                return false;
            }
            return now - since >= quiet;
        },
        timeout);
}

std::string FrameCounts::describe() const
{
    return std::string(attached() ? "attached" : "not attached") + ", " + std::to_string(swaps()) + " swaps, " +
           std::to_string(redisplays()) + " redisplays";
}

std::string MapHold::preload() const
{
    return QUIRLWERK_MAP_HOLD;
}

std::string MapHold::environment() const
{
    return "QUIRLWERK_MAP_HOLD=" + meeting_.path();
}

std::string MapHold::awaitHeld(std::chrono::milliseconds timeout) const
{
    std::string id;
    pollUntil(
        [&] {
            id = readFile(meeting_.file("held"));
            return !id.empty();
        },
        timeout);
    // Only the first line is returned; after a timeout the result is empty.
    return id.substr(0, id.find('\n'));
}

void MapHold::release() const
{
    // The file has no content, so its presence alone is the signal.
    writeFile(meeting_.file("go"), "");
}

ViewerRun::ViewerRun(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::vector<std::string>& launcher,
                     const std::vector<std::string>& preloads)
    : x_(std::make_unique<Xvfb>()), frames_(std::make_unique<FrameCounts>())
{
    // The display and the counts already exist here through the initialiser list, because the
    // process needs both in its environment.
    RunOptions o;
    o.workingDirectory = workingDirectory;
    o.environment = environment;
    o.environment.push_back(x_->environment());
    for (const auto& e : frames_->environment(preloads)) o.environment.push_back(e);
    // The launcher's words go in front of the executable, so it can start the viewer as its own
    // argument; an empty launcher runs the viewer directly.
    std::vector<std::string> argv = launcher;
    argv.push_back(QUIRLWERK_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<Background>(argv, o);
}

const std::string& ViewerRun::window()
{
    // A failed search leaves window_ empty, so the next call tries again; a found id is kept.
    if (window_.empty()) {
        window_ = findWindow(*x_, "^Quirlwerk$");
        // Brings the window to the display's top left corner, and --sync waits until the move has
        // happened.
        if (!window_.empty()) runOnDisplay(*x_, {"xdotool", "windowmove", "--sync", window_, "0", "0"});
    }
    return window_;
}

}  // namespace testsupport
