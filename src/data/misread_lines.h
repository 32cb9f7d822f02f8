// Data lines that gave fewer than four numbers: their points keep the
// missing numbers of the point before, which is how the C library's
// scanning reads Fortran's D exponents, decimal commas or text glued to a
// number.  The reader reads them so and tells of them after reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct MisreadLines {
    uint64_t count = 0;        // data lines that gave fewer than four numbers
    uint64_t firstLine = 0;    // number of the first of them, the header being line 1
    std::string firstText;     // the beginning of its text, at most MISREAD_TEXT_KEPT bytes
    uint64_t firstLength = 0;  // the length of its whole text
};

// Enough of a line's text for the warning, which shows at most
// QUOTED_TEXT_LONGEST characters of it.
inline constexpr size_t MISREAD_TEXT_KEPT = 64;
inline constexpr size_t QUOTED_TEXT_LONGEST = 60;

// What the latest reading found.
extern MisreadLines misreadLines;

// A line's text as the warning quotes it, safe on any terminal: printable
// ASCII as it is, a backslash doubled, every other byte as \xNN; cut with
// "..." where it would be longer than QUOTED_TEXT_LONGEST characters.  text
// is the beginning of a text of length bytes.
std::string quotedLineText(const std::string& text, uint64_t length);

// Writes the warning about lines to stream; nothing when there are none.
void warnOfMisreadLines(std::FILE* stream, const MisreadLines& lines);
