// Reads the streakline file named by streakFileName into the frame store and
// prints the progress, header and limit lines on standard output.
#pragma once

// Ends the process with status -1 when the file cannot be opened or read, or
// when memory runs out.
void readStreaklines();
