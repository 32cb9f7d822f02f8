/*
 * Starts test programs through one common helper and collects their output and end status in a
 * RunResult. runProcess serves the child's three pipes itself until both outputs close or the time
 * is up, while Background sends output to temporary files and looks at the child only when asked.
 * A child is reaped once, and its status is decoded at that moment. The file and directory helpers
 * at the end report failures by exception, except for reading and for removing a directory.
 */
#include "process.h"

#include "export/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv[0], searched in PATH, with the options' directory and
// environment and the three descriptors.  A program that is not found ends
// the child with status 127, as a shell would.
pid_t startTestChild(const std::vector<std::string>& argv, const RunOptions& options, int inFd, int outFd,
                     int errFd)
{
    ChildSetup setup;
    setup.stdinFd = inFd;
    setup.stdoutFd = outFd;
    setup.stderrFd = errFd;
    setup.deathSignal = SIGKILL;
    setup.workingDirectory = options.workingDirectory;
    setup.environment = options.environment;
    // What the programs keep in the user's cache goes to the build's, unless the test names one.
    const auto cacheNamed = std::find_if(setup.environment.begin(), setup.environment.end(),
                                         [](const std::string& e) { return e.rfind("XDG_CACHE_HOME=", 0) == 0; });
    // Added only when the test has set no such entry, so a test's own cache directory wins.
    if (cacheNamed == setup.environment.end()) setup.environment.push_back("XDG_CACHE_HOME=" QUIRLWERK_TEST_CACHE);
    const std::string path = findProgram(argv.at(0));
    const pid_t pid = startChild(path.empty() ? argv[0] : path, argv, setup);
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

// Fills only the fields that match the way the child ended: after exit(3), exited is true and
// exitStatus 3, while signalled stays false.
void decodeStatus(int status, RunResult* result)
{
    if (WIFEXITED(status)) {
        result->exited = true;
        result->exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->signalled = true;
        result->signal = WTERMSIG(status);
    }
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options)
{
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    // The test's own ends must not survive into the child. If the child kept a copy of its input's
    // writing end, it would never see the end of that input.
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const pid_t pid = startTestChild(argv, options, inPipe[0], outPipe[1], errPipe[1]);

    // The child has its copies of these ends. While the test held the writing ends of the output
    // pipes, reading them would never reach end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A child may end without reading its input. With the signal ignored, the write then fails
    // with an error instead of ending the test program; the setting stays in force for the whole
    // process.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a long input could stall here while the child waits for its full output
    // pipe to be emptied.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

    RunResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // Without input the pipe closes at once, so a child that reads gets end of file instead of
    // waiting.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    const auto deadline = Clock::now() + options.timeout;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // Worked out anew in each pass, so that a child that keeps writing cannot extend the
        // limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // The negative pid addresses the process group of that number, the plain one the child
            // alone. Output gathered so far stays in the result.
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
        // After an interruption each revents is still 0, so the pass below does nothing and the
        // loop polls again.
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the
            // read that follows then returns 0 and marks the stream as ended.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                // A write may take only part: if 65536 of 100000 bytes go through, the next one
                // starts at offset 65536.
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                if (fds[i].fd == outPipe[0]) outOpen = false;
                else errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? result.out : result.err).append(buffer, static_cast<size_t>(r));
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    decodeStatus(status, &result);
    return result;
}

Background::Background(const std::vector<std::string>& argv, const RunOptions& options)
{
    char outTemplate[] = "/tmp/qw-out-XXXXXX";
    char errTemplate[] = "/tmp/qw-err-XXXXXX";
    int outFd = mkstemp(outTemplate);
    int errFd = mkstemp(errTemplate);
    int inFd = open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || inFd < 0) throw std::runtime_error("cannot create output files");
    // mkstemp has replaced the X's in the arrays with the real names, so the paths are taken only
    // now.
    outPath_ = outTemplate;
    errPath_ = errTemplate;
    pid_ = startTestChild(argv, options, inFd, outFd, errFd);
    close(outFd);
    close(errFd);
    close(inFd);
}

Background::~Background()
{
    // Once reaped, the pid may belong to another process, so it is neither signalled nor waited
    // for again.
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

// Also reaps: the first call after the child has ended takes its status, which the system hands
// out only once, and keeps it in result_ for wait().
bool Background::running()
{
    if (reaped_) return false;
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        decodeStatus(status, &result_);
        return false;
    }
    return true;
}

// Looks every 10 ms. A child that has already ended is reported normally even with a timeout of 0,
// since the deadline is checked only while it runs. Later calls return the stored status with the
// output files read again.
RunResult Background::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            int status;
            waitpid(pid_, &status, 0);
            reaped_ = true;
            decodeStatus(status, &result_);
            // Set beside the decoded status, so a child killed here normally shows both signalled,
            // with SIGKILL, and timedOut.
            result_.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result_.out = out();
    result_.err = err();
    return result_;
}

void Background::kill(int signal)
{
    // Reaches only the child itself, not its process group.
    if (!reaped_) ::kill(pid_, signal);
}

std::string Background::out() const { return readFile(outPath_); }
std::string Background::err() const { return readFile(errPath_); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void appendFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    // A short write is an error and is not continued, because a second write would break the
    // promise of a single one.
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot append to " + path);
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name into this string, which is
    // why it is not const.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quirlwerk-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
