// Other programs that quirlwerk-export starts: ffmpeg for the movie and, where
// no display is reachable, a private X server.  Always started from an
// argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The full path of the program found in PATH as a shell would run it; empty
// when there is none.
std::string findProgram(const std::string& name);

// Starts the program at path with the argument vector (argv[0] included), in
// a process group of its own (so that a terminal's Ctrl-C reaches only this
// process, which then ends it) and sent deathSignal should this process end
// without stopping it.  Its standard input is stdinFd, its standard output
// and error stdoutFd and stderrFd; -1 gives /dev/null.  keepFd, if not -1, is
// handed down as descriptor 3.  Returns the child's id, or -1.
pid_t startChild(const std::string& path, const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
                 int stderrFd, int keepFd, int deathSignal);

// Sends the signal (0: none), waits up to graceMs for the child to end, then
// kills it.  Returns its wait status.
int stopChild(pid_t pid, int signal, int graceMs);

// True when DISPLAY names an X server that accepts a connection.
bool displayReachable();

// Starts Xvfb on a display number of its choosing, with a screen of at least
// width x height pixels at depth 24, and points DISPLAY at it.  Stopped by
// stopPrivateDisplay, which is also registered to run at exit.  Returns the
// display's name (":N"), or an empty text and *error.
std::string startPrivateDisplay(int width, int height, std::string* error);
void stopPrivateDisplay();

// The process id of the private X server while it runs, else -1.
pid_t privateDisplayProcess();
