#include "viewer_run.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <unistd.h>

#ifndef QUIRLWERK_BINARY
#error "QUIRLWERK_BINARY must name the viewer's executable"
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
    while (std::chrono::steady_clock::now() < deadline) {
        RunResult r = runOnDisplay(x, {"xdotool", "search", "--name", titleRegex});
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
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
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
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb = std::move(rgb);
    return image;
}

double cpuSeconds(pid_t pid)
{
    // Fields 14 and 15 of /proc/PID/stat, after the command name in parentheses.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ViewerRun::ViewerRun(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::vector<std::string>& launcher)
    : x_(std::make_unique<Xvfb>())
{
    RunOptions o;
    o.workingDirectory = workingDirectory;
    o.environment = environment;
    o.environment.push_back(x_->environment());
    std::vector<std::string> argv = launcher;
    argv.push_back(QUIRLWERK_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<Background>(argv, o);
}

const std::string& ViewerRun::window()
{
    if (window_.empty()) {
        window_ = findWindow(*x_, "^Quirlwerk$");
        if (!window_.empty()) runOnDisplay(*x_, {"xdotool", "windowmove", "--sync", window_, "0", "0"});
    }
    return window_;
}

}  // namespace testsupport
