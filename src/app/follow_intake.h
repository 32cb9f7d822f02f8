// The viewer's intake under --follow: the first reading leaves a last line
// without its LF for later and waits for a file that is not there yet; a
// GLUT timer then takes in what the follower reads, tells of it on the
// console, and keeps the user where they were.
#pragma once

#include <functional>

// Reads streakFileName as readInputFiles does, but so that it can be
// followed, then kurve.dat, and starts the follower.  A file that is not
// there yet, or has no whole header line yet, is waited for: one line on
// standard error, and the store stays empty until it comes.  Returns
// whether the header has been read (so that options that need its time
// step can be applied).  Ends the process as readInputFiles does on every
// other failure.
bool readInputFilesToFollow();

// Starts the timer that takes in the follower's frames.  whenHeaderCame
// runs once the header of a file that was not there at start-up has been
// read.
void startFollowTimer(const std::function<void()>& whenHeaderCame);

// The frame to show once the loop went from framesBefore to framesAfter
// frames (frameCount before and after): playing, the loop simply grows;
// paused, the frame stays, but whoever was paused on the last frame of the
// loop moves on to the new last one.  After a reading from the start, a
// frame the file no longer holds gives 0.
int frameAfterTakingIn(int current, int framesBefore, int framesAfter, bool paused, bool reread);
