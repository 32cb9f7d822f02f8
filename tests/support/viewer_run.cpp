#include "viewer_run.h"

#include <thread>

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
