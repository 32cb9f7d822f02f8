#include "data/line_numbers.h"

#include <cstdio>

#include "data/streakline_lines.h"

int readLineNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                   std::vector<char>& copy)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf != nullptr ? lf : end;
    copy.assign(p, lineTextEnd(p, lineEnd));
    copy.push_back('\0');
    *next = lf != nullptr ? lf + 1 : end;
    // The text ends at its first NUL byte for the C library, as for the
    // lines of a text-mode read.
    const int filled = std::sscanf(copy.data(), "%lf %lf %lf %lf", &out[0], &out[1], &out[2], &out[3]);
    return filled < 0 ? 0 : filled;
}
