// The plain streakline reader, the benchmark's baseline: one line at a time
// through getline, each data line scanned with sscanf "%lf %lf %lf %lf", as
// a program that reads such files is usually written.
#pragma once

namespace bench {

// Reads streakFileName into the frame store like readStreaklines, with the
// same messages and exit statuses.
void readStreaklinesPlain();

}  // namespace bench
