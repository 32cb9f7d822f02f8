// Running programs from tests: a child with its output captured, a time limit
// and, for programs that must keep running, a handle to signal and reap it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::string workingDirectory;          // empty: the test's own
    std::vector<std::string> environment;  // "NAME=value" added to the test's environment
    std::string input;                     // written to the child's standard input
    std::chrono::milliseconds timeout{60000};
};

struct RunResult {
    bool exited = false;    // ended through exit(); exitStatus holds the status (0 ... 255)
    int exitStatus = -1;
    bool signalled = false; // ended by a signal; signal holds it
    int signal = 0;
    bool timedOut = false;  // killed after the time limit
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
};

// Runs argv[0] (searched in PATH) with the arguments and waits for it.
RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// A child that runs while the test goes on.  Its standard output and error go
// to files so that nothing blocks; the destructor kills what is left.
class Background {
public:
    Background(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    bool running();                               // not yet ended
    RunResult wait(std::chrono::milliseconds timeout);  // ends it with SIGKILL after the limit
    void kill(int signal);
    std::string out() const;                      // standard output so far
    std::string err() const;                      // standard error so far

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    RunResult result_;
    std::string outPath_;
    std::string errPath_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes bytes to a file, replacing it.
void writeFile(const std::string& path, const std::string& bytes);

// Appends bytes to a file in one write, as a simulation appends its frames,
// making the file where it is missing.
void appendFile(const std::string& path, const std::string& bytes);

// A fresh directory under TMPDIR, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
