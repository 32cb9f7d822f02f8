// Opening a streakline file, telling its compression, reading its bytes, and
// its header line.
#include "data/streak_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A header line is read so many bytes at a time: as many as the load's
// threads read at a time, so that the C library, which maps a block of
// this size of its own the first time, serves theirs from its heap after
// this one is given back (mapping and unmapping fifteen of them cost the
// load on all processors a few milliseconds: unmapping stops every thread).
constexpr size_t HEADER_BLOCK_BYTES = size_t{128} << 10;

}  // namespace

int openStreakInput(const std::string& path, OpenFor purpose, StreakInput& in)
{
    in = StreakInput();
    int flags = O_RDONLY | O_CLOEXEC;
    if (purpose == OpenFor::peeking) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return ESPIPE;
        flags |= O_NONBLOCK;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return errno;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    in.fd = fd;
    in.regular = known && S_ISREG(st.st_mode);
    if (purpose == OpenFor::peeking && !in.regular) {
        closeStreakInput(in);
        return ESPIPE;
    }
    if (known) {
        in.size = in.regular ? static_cast<uint64_t>(st.st_size) : 0;
        in.device = static_cast<uint64_t>(st.st_dev);
        in.inode = static_cast<uint64_t>(st.st_ino);
    }
    return 0;
}

void closeStreakInput(StreakInput& in)
{
    if (in.fd >= 0) ::close(in.fd);
    in.fd = -1;
}

void identifyCompression(StreakInput& in)
{
    if (in.regular) {
        char magic[COMPRESSION_MAGIC_BYTES];
        in.compression = compressionOf(magic, readAt(in, 0, magic, sizeof magic));
        return;
    }
    in.first.assign(COMPRESSION_MAGIC_BYTES, '\0');
    size_t got = 0;
    while (got < in.first.size())
        if (const size_t n = readSome(in, in.first.data() + got, in.first.size() - got)) got += n;
        else break;
    in.first.resize(got);
    in.compression = compressionOf(in.first.data(), in.first.size());
}

size_t readAt(const StreakInput& in, uint64_t offset, char* to, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(in.fd, to + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ReadFailure{errno};
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

uint64_t afterLastLineFeed(const StreakInput& in, uint64_t from, uint64_t to)
{
    char block[size_t{64} << 10];
    while (to > from) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, sizeof block));
        const uint64_t at = to - length;
        if (readAt(in, at, block, length) < length) throw ReadFailure{FILE_CHANGED};
        if (const void* lf = memrchr(block, '\n', length)) return at + static_cast<uint64_t>(static_cast<const char*>(lf) - block) + 1;
        to = at;
    }
    return from;
}

size_t readSome(const StreakInput& in, char* to, size_t length)
{
    for (;;) {
        const ssize_t n = ::read(in.fd, to, length);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw ReadFailure{errno};
    }
}

StreakHeader scanHeader(const char* p, const char* lineEnd)
{
    // A CR before the line's end belongs to the end, not to the text.
    const std::string text(p, lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd);
    StreakHeader header;
    // The C library sees the text up to its first NUL byte.
    const int filled = std::sscanf(text.c_str(), "%*s %*s %f %*s %f", &header.timeStep, &header.stirrerPeriod);
    header.filled = filled < 0 ? 0 : filled;
    header.text = text.substr(0, LINE_TEXT_KEPT);
    header.length = text.size();
    header.stirrerPeriod *= -1.0f;
    return header;
}

HeaderLine readHeaderLine(const StreakInput& in, uint64_t end, uint64_t longest)
{
    HeaderLine line;
    std::string text;
    const uint64_t bound = std::min(end, longest);
    while (text.size() < bound) {
        const size_t held = text.size();
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(HEADER_BLOCK_BYTES, bound - held));
        text.resize(held + wanted);
        if (readAt(in, held, text.data() + held, wanted) < wanted) throw ReadFailure{FILE_CHANGED};
        if (const void* lf = std::memchr(text.data() + held, '\n', wanted)) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
            line.header = scanHeader(text.data(), text.data() + at);
            line.ended = true;
            line.next = at + 1;
            return line;
        }
    }
    line.header = scanHeader(text.data(), text.data() + text.size());
    line.next = text.size();
    return line;
}

bool peekStreakHeader(const std::string& path, uint64_t longest, StreakHeader& header)
{
    StreakInput in;
    if (openStreakInput(path, OpenFor::peeking, in) != 0) return false;
    bool read = true;
    try {
        header = readHeaderLine(in, in.size, longest).header;
    } catch (const ReadFailure&) {
        read = false;
    }
    closeStreakInput(in);
    return read;
}

Compression compressionOfFile(const std::string& path)
{
    StreakInput in;
    if (openStreakInput(path, OpenFor::peeking, in) != 0) return Compression::none;
    try {
        identifyCompression(in);
    } catch (const ReadFailure&) {
        in.compression = Compression::none;
    }
    closeStreakInput(in);
    return in.compression;
}
