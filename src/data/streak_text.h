// The text of a streakline file and its lines: the text read from a regular
// file by several threads at once, each through a window of its own, or
// held in memory; where each line ends, which lines are blank, and how blank
// lines number the streaks and begin frames.  Every pass over the text goes
// by these, so that no two can disagree on a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/streak_input.h"

// Text to read in lines: bytes [0, end) of a regular file, or of memory.
// Lines of the text never reach beyond end.
struct TextSource {
    const StreakInput* file = nullptr;  // or null, and then:
    const char* bytes = nullptr;        // the text in memory ...
    uint64_t end = 0;
    uint64_t origin = 0;                // ... from this offset on (a part of a longer text): bytes[0] is its byte origin
};

// What one thread sees of a text source: bytes [start, start + length) at
// base.  From a file they are read into a buffer of the window's own, a
// block at a time, so that memory stays small however large the file; from
// memory they are the memory itself.
struct TextWindow {
    const TextSource* source = nullptr;
    size_t blockBytes = 0;
    std::vector<char> buffer;
    const char* base = nullptr;
    uint64_t start = 0;
    size_t length = 0;

    // True when the window reaches the end of the text.
    bool toEnd() const { return start + length == source->end; }
    const char* end() const { return base + length; }
    const char* at(uint64_t offset) const { return base + (offset - start); }
    uint64_t offsetOf(const char* p) const { return start + static_cast<uint64_t>(p - base); }
};

// Tells the system that bytes [offset, offset + length) of the source will
// be read soon: several threads read a file at once, each its own part,
// which the system's read-ahead for one reader would not foresee.
void willRead(const TextSource& source, uint64_t offset, uint64_t length);

// A window on source that reads blockBytes at a time.
TextWindow windowOn(const TextSource& source, size_t blockBytes);

// Moves the window to start at offset (within the text) and makes it hold
// at least one whole line from there, through its LF, or reach the end of
// the text.
void showFrom(TextWindow& w, uint64_t offset);

// The whole lines in the window from p on: the end of the last one through
// its LF, or the window's end when it reaches the end of the text.
const char* wholeLinesEnd(const TextWindow& w, const char* p);

// The lines of a text one after another, through a window: [p, limit)
// holds whole lines.
struct LineCursor {
    TextWindow* window = nullptr;
    const char* p = nullptr;
    const char* limit = nullptr;

    // True when a whole line starts at p, false at the end of the text.
    bool ready() { return p < limit || refill(); }
    bool refill();
    uint64_t offset() const { return window->offsetOf(p); }
};

// A cursor at offset of the window's text.
LineCursor cursorAt(TextWindow& w, uint64_t offset);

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
// after which the streaks count from 1 again.  The number wraps around as
// the store's 32-bit streak number would.
struct StreakNumbering {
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
