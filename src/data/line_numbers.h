// The four numbers of a data line exactly as sscanf(text, "%lf %lf %lf %lf")
// reads them: by the fast scan where it can tell, else by the C library.
#pragma once

#include <cstring>
#include <vector>

#include "data/number_scan.h"
#include "data/streakline_lines.h"

// The part of readLineNumbers that hands the line to the C library.
int readLineNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                   std::vector<char>& copy);

// Reads the numbers of the data line at p into out[0 ... n-1] and returns n,
// the count that sscanf fills (0 to 4; it fills them in order, so the others
// keep the numbers of the line before).  The line's LF lies before end, or
// end is the end of the input.  Sets *next to the start of the next line.
// copy: room for a line's text, handed to the C library NUL-terminated.
[[gnu::always_inline]] inline int readLineNumbers(const char* p, const char* end, double out[4], const char** next,
                                                  std::vector<char>& copy)
{
    const char* stop;
    const int n = scanLineNumbers(p, end, out, &stop);
    if (n < 0) return readLineNumbersWithTheCLibrary(p, end, out, next, copy);
    // Mostly the fourth number ends right at the LF.
    *next = stop < end && *stop == '\n' ? stop + 1 : nextLineStart(stop, end);
    return n;
}
