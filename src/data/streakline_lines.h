// The lines of a streakline file: where a line ends, which lines are blank,
// and how blank lines number the streaks and begin frames.  The pass that
// counts a file's lines and the one that parses them both go by these, so
// that they cannot disagree on a line.
#pragma once

#include <cstdint>
#include <cstring>

// A line ends at LF.  A CR right before the LF, or as the last byte of the
// input, belongs to the line end, not to the text.  A line whose text is
// empty is blank; every other line after the header is a data line.

// True when the line that starts at p is blank.  The caller knows the
// line's end: its LF lies before end, or end is the end of the input.
inline bool isBlankLine(const char* p, const char* end)
{
    return *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

// Where the next line starts after the blank line at p (as above).
inline const char* afterBlankLine(const char* p, const char* end)
{
    return *p == '\n' || p + 1 == end ? p + 1 : p + 2;
}

// Where the line after the one that starts at p begins: after its LF, or
// at end when it is the input's last line.
inline const char* nextLineStart(const char* p, const char* end)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    return lf != nullptr ? lf + 1 : end;
}

// The end of the text of a line that ends at lineEnd (its LF or the end of
// the input), before the CR that belongs to the line end.
inline const char* lineTextEnd(const char* lineStart, const char* lineEnd)
{
    return lineEnd > lineStart && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
}

// Streak numbers and frames as the lines drive them: a blank line ends a
// streak, and a blank line right after a blank line is a frame separator,
// after which the streaks count from 1 again.  The count wraps around as
// the store's 32-bit streak number would.
struct StreakCount {
    uint32_t streakNo = 1;    // number of the next point's streak
    bool afterBlank = false;  // the line before was blank

    // A blank line; true when it is a frame separator.
    bool blankLine()
    {
        ++streakNo;
        const bool separator = afterBlank;
        if (separator) streakNo = 1;
        afterBlank = true;
        return separator;
    }

    void dataLine() { afterBlank = false; }
};
