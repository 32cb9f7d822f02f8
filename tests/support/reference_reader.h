// The plain streakline reader: one line at a time through getline, each data
// line scanned with sscanf "%lf %lf %lf %lf".  Slow, and obviously right: the
// program's reader must give the same store and messages for every input.
#pragma once

namespace testsupport {

// Reads streakFileName into the frame store like readStreaklines, with the
// same messages and exit statuses.
void readStreaklinesReference();

}  // namespace testsupport
