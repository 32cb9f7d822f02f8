/*
 * Finds a program, starts it in a child process and ends it again. findProgram yields a path that
 * startChild can take; startChild prepares the argument and environment arrays, forks, and lets
 * the child arrange its descriptors before it turns into the program. The id it returns goes to
 * stopChild, which also collects the child's status so that no zombie remains.
 */
#include "export/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat s;
    // Directories usually carry execute permission too, hence the test for a regular file.
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(path.c_str(), X_OK) == 0;
}

void sleepMs(int ms)
{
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
        // n counts the closing null as well, which the second resize takes off again.
        path.resize(n);
        confstr(_CS_PATH, path.data(), n);
        path.resize(n > 0 ? n - 1 : 0);
    }
    size_t start = 0;
    // With <= an empty last entry still counts as the current directory: for "/bin:" the second
    // round starts at 5, the size, and tries "./" before the name.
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

namespace {

// This process's environment with the entries of extra put in, each
// replacing one of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The = stays in the name, so that an extra entry "PATHS=x" does not replace "PATH=/bin".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    // The pointers lead into the strings of texts, which must outlive them unchanged; exec needs
    // the null at the end.
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t startChild(const std::string& path, const std::vector<std::string>& argv, const ChildSetup& setup)
{
    // Everything the child needs is made before the fork: after it, in a
    // process that may run threads, only plain system calls are safe.
    std::vector<std::string> arguments = argv;
    std::vector<char*> args = pointersTo(arguments);
    std::vector<std::string> environment =
        setup.environment.empty() ? std::vector<std::string>{} : mergedEnvironment(setup.environment);
    std::vector<char*> envp = pointersTo(environment);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return -1;
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (setup.deathSignal != 0) {
            prctl(PR_SET_PDEATHSIG, setup.deathSignal);
            if (getppid() != parent) _exit(127);  // the parent is gone already
        }
        if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) _exit(127);
        dup2(setup.stdinFd >= 0 ? setup.stdinFd : devNull, 0);
        dup2(setup.stdoutFd >= 0 ? setup.stdoutFd : devNull, 1);
        dup2(setup.stderrFd >= 0 ? setup.stderrFd : devNull, 2);
        if (setup.keepFd >= 0) {
            // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set.
            if (setup.keepFd == 3) fcntl(3, F_SETFD, 0);
            else dup2(setup.keepFd, 3);
        }
        // Comes after the copies above, as it closes the descriptors they were made from.
        close_range(setup.keepFd >= 0 ? 4 : 3, ~0U, 0);
        // An ignored signal stays ignored across exec, and the exporter ignores SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        if (setup.environment.empty()) execv(path.c_str(), args.data());
        else execve(path.c_str(), args.data(), envp.data());
        _exit(127);
    }
    close(devNull);
    return pid;
}

int stopChild(pid_t pid, int signal, int graceMs)
{
    int status = 0;
    // To kill, 0 means the caller's own process group and -1 every process it may signal.
    if (pid <= 0) return status;
    kill(pid, signal);
    // With graceMs 12 it looks at about 0, 5 and 10 ms, then kills.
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

