// The four numbers of a streakline data line exactly as
// sscanf(text, "%lf %lf %lf %lf", ...) reads them; or, where the value is
// another column's, x, y, z and that column's number as a scan of so many
// "%lf" in a row reads them.  fast_float reads the
// fields where a check of their ends proves that it stops where the C
// library would and gives the same bits; every other line goes to the C
// library itself.
#pragma once

#include <fast_float/fast_float.h>

#include <cstring>
#include <system_error>
#include <vector>

namespace numberscan {

// White space as the C library's scanning skips it within a line (the LF
// that ends the line never occurs inside one).
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A number ends at white space or at the end of the line.
inline bool endsField(char c)
{
    return isBlank(c) || c == '\n';
}

// fast_float stops counting exponent digits near 2^28; far shorter fields
// than that are left to it, longer ones go to the C library.
inline constexpr long LONGEST_FIELD = long{1} << 26;

// The field at p, a plain decimal that fast_float reads as the C library
// does: an optional '-', then a digit or '.', up to white space or the
// line's end.  Returns the byte after it, or null for anything else (a '+',
// hex, inf or nan, a word, a dangling exponent, a NUL byte, text glued to
// the number, a value that overflows).
inline const char* scanField(const char* p, const char* end, double* out)
{
    const char* digits = p + (*p == '-');
    if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return nullptr;
    const fast_float::from_chars_result r = fast_float::from_chars(p, end, *out);
    if (r.ec != std::errc() || (r.ptr < end && !endsField(*r.ptr)) || r.ptr - p > LONGEST_FIELD) return nullptr;
    // Beyond the largest double both give infinity; the C library decides.
    if (*out - *out != 0.0) return nullptr;
    return r.ptr;
}

// The fourth number is the value unless another column is named.
inline constexpr int DEFAULT_VALUE_COLUMN = 4;

// What the numbers of a line fill of x, y, z and value when it gives n of
// them and the value is number column: the first three as they come, the
// value only when the line reaches its column.
inline int numbersFilled(int n, int column)
{
    return n >= column ? 4 : (n < 3 ? n : 3);
}

// Up to four fields of the line at p (ending at its LF or at end): the count
// read, as sscanf counts, and *stop after the last field read, or -1 when a
// field needs the C library.
inline int scanLineNumbers(const char* p, const char* end, double out[4], const char** stop)
{
    int n = 0;
    for (; n < 4; ++n) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end || *p == '\n') break;
        p = scanField(p, end, &out[n]);
        if (p == nullptr) return -1;
    }
    *stop = p;
    return n;
}

// The same for the value in another column than the fourth: up to column
// fields, the first three into out[0 ... 2] and number column into out[3];
// how many of the four are filled (numbersFilled).  Kept apart from the
// four fields' scan, which the usual file takes at full speed.
inline int scanLineNumbersOfColumn(const char* p, const char* end, double out[4], const char** stop, int column)
{
    int n = 0;
    double passed;  // a number between z and the value's column
    for (; n < column; ++n) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end || *p == '\n') break;
        p = scanField(p, end, n < 3 ? &out[n] : n == column - 1 ? &out[3] : &passed);
        if (p == nullptr) return -1;
    }
    *stop = p;
    return numbersFilled(n, column);
}

}  // namespace numberscan

// The part of readLineNumbers that hands the line to the C library.
int readLineNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                   std::vector<char>& copy);

// Reads the numbers of the data line at p into out[0 ... n-1] and returns n,
// the count that sscanf fills (0 to 4; it fills them in order, so the others
// keep the numbers of the line before).  The line's LF lies before end, or
// end is the end of the input.  Sets *next to the start of the next line.
// copy: room for a line's text, handed to the C library NUL-terminated.
inline int readLineNumbers(const char* p, const char* end, double out[4], const char** next, std::vector<char>& copy)
{
    const char* stop;
    const int n = numberscan::scanLineNumbers(p, end, out, &stop);
    if (n < 0) return readLineNumbersWithTheCLibrary(p, end, out, next, copy);
    // Mostly the fourth number ends right at the LF.
    if (stop < end && *stop == '\n') {
        *next = stop + 1;
    } else {
        const void* lf = std::memchr(stop, '\n', static_cast<size_t>(end - stop));
        *next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    }
    return n;
}

// The part of readLineNumbersOfColumn that hands the line to the C library:
// one "%lf" after the other, each going on where the one before stopped, as
// the conversions of one format in a row do.
int readColumnNumbersWithTheCLibrary(const char* p, const char* end, double out[4], const char** next,
                                     std::vector<char>& copy, int column);

// readLineNumbers with the value from the line's number column (more than
// 4): x, y, z and that number into out, the count as numbersFilled gives it.
// Not inline, and apart from readLineNumbers, so that the usual file's scan
// stays as it was.
int readLineNumbersOfColumn(const char* p, const char* end, double out[4], const char** next,
                            std::vector<char>& copy, int column);
