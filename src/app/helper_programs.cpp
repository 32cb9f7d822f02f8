/*
 * Finds, starts and stops the helper programs of the export, and gives the process an X server of
 * its own when asked. startPrivateDisplay locates Xvfb with findProgram, launches it through
 * startChild, waits for the display number on a pipe and publishes it in DISPLAY. stopChild both
 * ends and reaps a child, so its process number must not be used afterwards.
 */
#include "app/helper_programs.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

const int XVFB_START_TIMEOUT_MS = 20000;  // until Xvfb names its display
const int XVFB_MIN_WIDTH = 1280;          // screen of the private X server, pixels
const int XVFB_MIN_HEIGHT = 1024;

pid_t privateDisplayPid = -1;  // the Xvfb started by startPrivateDisplay, or -1

bool isExecutableFile(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(path.c_str(), X_OK) == 0;
}

void sleepMs(int ms)
{
    // ms must stay below 1000, because the nanosecond field has to be less than a second.
    const timespec t{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
    std::string path;
    if (const char* p = std::getenv("PATH")) {
        path = p;
    } else {
        // What execvp searches when PATH is not set.
        const size_t n = confstr(_CS_PATH, nullptr, 0);
        // The length from confstr counts the closing NUL, which is cut off again below.
        path.resize(n);
        confstr(_CS_PATH, path.data(), n);
        path.resize(n > 0 ? n - 1 : 0);
    }
    size_t start = 0;
    // The <= lets an empty entry at the end count: "/bin:" yields "/bin" and then ".", the current
    // folder.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

// Returns -1 when /dev/null cannot be opened or the fork fails. A failing execv shows only later,
// as exit status 127. A descriptor below 0 means /dev/null, and keepFd arrives in the child as 3.
pid_t startChild(const std::string& path, const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
                 int stderrFd, int keepFd, int deathSignal)
{
    // Everything the child needs is made before the fork: after it, in a
    // process that may run threads, only plain system calls are safe.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return -1;
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        // In a process group of its own the child does not get the Ctrl+C typed at the terminal,
        // so the parent decides when it ends.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, deathSignal);
        // A parent that died before the prctl call triggers no death signal, so this is checked
        // after it.
        if (getppid() != parent) _exit(127);  // the parent is gone already
        dup2(stdinFd >= 0 ? stdinFd : devNull, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : devNull, 1);
        dup2(stderrFd >= 0 ? stderrFd : devNull, 2);
        if (keepFd >= 0) {
            // dup2 of 3 onto itself would leave close-on-exec set, so the flag is cleared
            // directly; a real copy starts without it.
            if (keepFd == 3) fcntl(3, F_SETFD, 0);
            else dup2(keepFd, 3);
        }
        close_range(keepFd >= 0 ? 4 : 3, ~0U, 0);
        // An ignored signal stays ignored across execv, so the default is restored for the helper.
        signal(SIGPIPE, SIG_DFL);
        execv(path.c_str(), args.data());
        _exit(127);
    }
    close(devNull);
    return pid;
}

// Returns the raw wait status, to be read with WIFEXITED and its kin. A grace of 2000 ms allows up
// to 400 looks, 5 ms apart; a grace of 0 goes straight to SIGKILL.
int stopChild(pid_t pid, int signal, int graceMs)
{
    int status = 0;
    // kill with 0 or -1 would reach whole groups of processes.
    if (pid <= 0) return status;
    kill(pid, signal);
    for (int waited = 0; waited < graceMs; waited += 5) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return status;
        sleepMs(5);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool displayReachable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

std::string startPrivateDisplay(int width, int height, std::string* error)
{
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        *error = "kein Display erreichbar, und Xvfb ist nicht zu finden (Debian-Paket xvfb)";
        return "";
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "kein Display erreichbar, und fuer Xvfb fehlt eine Pipe";
        return "";
    }
    // The screen never falls below the minimum: 450x550 asks for 1280x1024x24, 2000x550 for
    // 2000x1024x24.
    const std::string screen = std::to_string(std::max(width, XVFB_MIN_WIDTH)) + "x" +
                               std::to_string(std::max(height, XVFB_MIN_HEIGHT)) + "x24";
    // Xvfb writes the number of the display it chose to descriptor 3 once it
    // accepts connections.
    const pid_t pid = startChild(xvfb, {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                        "-noreset"},
                                 -1, -1, -1, fds[1], SIGTERM);
    // With our write end closed, read returns 0 as soon as Xvfb ends, instead of the loop running
    // out its time.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = "kein Display erreichbar, und Xvfb laesst sich nicht starten";
        return "";
    }
    privateDisplayPid = pid;
    static bool registered = false;
    if (!registered) {
        std::atexit(stopPrivateDisplay);
        registered = true;
    }

    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    int left = XVFB_START_TIMEOUT_MS;
    // The number may come in pieces and is complete only with its newline. Each round costs 100 ms
    // of the budget even if poll returns sooner, so there are at most 200 rounds.
    while (number.find('\n') == std::string::npos && left > 0) {
        const int r = poll(&p, 1, 100);
        left -= 100;
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        stopPrivateDisplay();
        *error = "kein Display erreichbar, und Xvfb meldet kein eigenes Display";
        return "";
    }
    const std::string display = ":" + number.substr(0, number.find('\n'));
    // Later X connections of this process and its children find the server through this variable.
    setenv("DISPLAY", display.c_str(), 1);
    return display;
}

void stopPrivateDisplay()
{
    if (privateDisplayPid > 0) {
        // SIGTERM lets Xvfb clean up after itself before SIGKILL follows two seconds later.
        stopChild(privateDisplayPid, SIGTERM, 2000);
        privateDisplayPid = -1;
    }
}

pid_t privateDisplayProcess()
{
    return privateDisplayPid;
}
