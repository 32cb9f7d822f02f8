// Other programs started from an argument vector, never through a shell:
// ffmpeg and Xvfb for the exporter, the viewer and X tools for the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The full path of the program found in PATH as a shell would run it; empty
// when there is none.  A name with a slash is taken as it stands.
std::string findProgram(const std::string& name);

// How a child starts.  Descriptors of -1 give /dev/null.
struct ChildSetup {
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int keepFd = -1;                       // if not -1, handed down as descriptor 3
    int deathSignal = 0;                   // sent to the child should this process end first; 0: none
    std::string workingDirectory;          // empty: this process's
    std::vector<std::string> environment;  // "NAME=value", added to this process's or replacing
};

// Starts the program at path with the argument vector (argv[0] included) in a
// process group of its own (so that a terminal's Ctrl-C reaches only this
// process, which then ends the child, and so that the child can be ended with
// everything it starts).  Every other descriptor is closed in the child.
// Returns the child's id, or -1 when it could not be forked; a program that
// cannot be run ends the child with status 127.
pid_t startChild(const std::string& path, const std::vector<std::string>& argv, const ChildSetup& setup);

// Sends the signal (0: none), waits up to graceMs for the child to end, then
// kills it.  Returns its wait status.
int stopChild(pid_t pid, int signal, int graceMs);
