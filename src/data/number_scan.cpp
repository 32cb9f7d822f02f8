// The numbers of a data line that fast_float cannot prove it reads as the C
// library does.
#include "data/number_scan.h"

#include <cstdio>

int readLineNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                   std::vector<char>& copy)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf != nullptr ? lf : end;
    // The CR of a CRLF belongs to the line's end, not its text.
    const char* textEnd = lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
    copy.assign(p, textEnd);
    copy.push_back('\0');
    *next = lf != nullptr ? lf + 1 : end;
    // The text ends at its first NUL byte for the C library, as for the
    // lines of a text-mode read.
    const int filled = std::sscanf(copy.data(), "%lf %lf %lf %lf", &out[0], &out[1], &out[2], &out[3]);
    return filled < 0 ? 0 : filled;
}

int readColumnNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                     std::vector<char>& copy, int column)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf != nullptr ? lf : end;
    const char* textEnd = lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
    copy.assign(p, textEnd);
    copy.push_back('\0');
    *next = lf != nullptr ? lf + 1 : end;
    const char* at = copy.data();
    int n = 0;
    for (; n < column; ++n) {
        double v;
        int used = 0;
        if (std::sscanf(at, "%lf%n", &v, &used) != 1) break;
        at += used;
        if (n < 3) out[n] = v;
        else if (n == column - 1) out[3] = v;
    }
    return numberscan::numbersFilled(n, column);
}

int readLineNumbersOfColumn(const char* p, const char* end, double out[4], const char** next,
                            std::vector<char>& copy, int column)
{
    const char* stop;
    const int n = numberscan::scanLineNumbersOfColumn(p, end, out, &stop, column);
    if (n < 0) return readColumnNumbersWithTheCLibrary(p, end, out, next, copy, column);
    if (stop < end && *stop == '\n') {
        *next = stop + 1;
    } else {
        const void* lf = std::memchr(stop, '\n', static_cast<size_t>(end - stop));
        *next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    }
    return n;
}
