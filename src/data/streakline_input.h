// Reading the streakline file's bytes: a regular file is read at any offset
// by several threads at once, each through a window of its own; a stream
// (pipe, terminal, device) is read once from front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreakInput {
    int fd = -1;
    bool regular = false;  // a regular file: read at any offset, its size known
    uint64_t size = 0;     // a regular file's size when it was opened
};

// Why reading stopped: an errno value, or FILE_CHANGED when a regular file
// no longer holds what it held when it was opened or counted.
struct ReadFailure {
    int error;
};
inline constexpr int FILE_CHANGED = -1;

// Reads up to length bytes at offset of a regular file into to; fewer only
// where the file ends.  Throws ReadFailure.
size_t readAt(const StreakInput& in, uint64_t offset, char* to, size_t length);

// Reads up to length bytes of a stream into to; 0 at its end.  Throws
// ReadFailure.
size_t readSome(const StreakInput& in, char* to, size_t length);

// Text to read in lines: bytes [0, end) of a regular file, or of memory.
// Lines of the text never reach beyond end.
struct TextSource {
    const StreakInput* file = nullptr;  // or null, and then:
    const char* bytes = nullptr;        // the text in memory
    uint64_t end = 0;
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
