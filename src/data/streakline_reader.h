// Reads the streakline file named by streakFileName into the frame store and
// prints the progress, header and limit lines on standard output.
#pragma once

#include <string>

// The streakline file named on the command line; empty until main sets it.
extern std::string streakFileName;

// Ends the process with status -1 when the file cannot be opened or read, or
// when memory runs out.
void readStreaklines();
