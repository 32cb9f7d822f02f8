// The windows on a text through which threads read its lines.
#include "data/streak_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

void willRead(const TextSource& source, uint64_t offset, uint64_t length)
{
    if (source.file != nullptr)
        ::posix_fadvise(source.file->fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

TextWindow windowOn(const TextSource& source, size_t blockBytes)
{
    TextWindow w;
    w.source = &source;
    w.blockBytes = std::max<size_t>(blockBytes, 1);
    return w;
}

void showFrom(TextWindow& w, uint64_t offset)
{
    const TextSource& s = *w.source;
    if (s.file == nullptr) {
        w.base = s.bytes + (offset - s.origin);
        w.start = offset;
        w.length = static_cast<size_t>(s.end - offset);
        return;
    }
    // What the window holds from offset on moves to the front; mostly the
    // beginning of a line that the block cut.
    size_t kept = 0;
    if (offset >= w.start && offset < w.start + w.length) {
        kept = static_cast<size_t>(w.start + w.length - offset);
        std::memmove(w.buffer.data(), w.buffer.data() + (offset - w.start), kept);
    }
    w.start = offset;
    bool lineEnds = kept > 0 && std::memchr(w.buffer.data(), '\n', kept) != nullptr;
    while (!lineEnds) {
        const uint64_t readFrom = offset + kept;
        const uint64_t left = s.end - readFrom;
        if (left == 0) break;
        // A block, or what is left of the text when that is less; the
        // buffer grows only for lines longer than half a block.
        const size_t block = static_cast<size_t>(std::min<uint64_t>(left, w.blockBytes));
        if (w.buffer.size() - kept < std::max<size_t>(block / 2, 1))
            w.buffer.resize(std::max(kept + block, 2 * w.buffer.size()));
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, w.buffer.size() - kept));
        const size_t got = readAt(*s.file, readFrom, w.buffer.data() + kept, wanted);
        if (got < wanted) throw ReadFailure{FILE_CHANGED};  // shorter than when it was opened
        lineEnds = std::memchr(w.buffer.data() + kept, '\n', got) != nullptr;
        kept += got;
    }
    w.base = w.buffer.data();
    w.length = kept;
}

const char* wholeLinesEnd(const TextWindow& w, const char* p)
{
    if (w.toEnd()) return w.end();
    const void* lf = memrchr(p, '\n', static_cast<size_t>(w.end() - p));
    return lf != nullptr ? static_cast<const char*>(lf) + 1 : p;
}

bool LineCursor::refill()
{
    if (window->toEnd() && p == window->end()) return false;
    showFrom(*window, offset());
    p = window->base;
    limit = wholeLinesEnd(*window, p);
    return p < limit;
}

LineCursor cursorAt(TextWindow& w, uint64_t offset)
{
    showFrom(w, offset);
    LineCursor c;
    c.window = &w;
    c.p = w.base;
    c.limit = wholeLinesEnd(w, c.p);
    return c;
}
