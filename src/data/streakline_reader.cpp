#include "data/streakline_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "data/console_text.h"
#include "data/frame_store.h"
#include "data/number_scan.h"
#include "data/streakline_messages.h"

// Not constinit: clang 14 cannot evaluate libstdc++ 12's empty-string
// constructor at compile time.  GCC constant-initialises it all the same.
std::string streakFileName;

namespace {

// Bytes asked of the system per read.  Frames are counted and parsed while
// their bytes are still in the cache.
constexpr size_t READ_CHUNK = size_t{1} << 20;
// A frame whose text grows beyond this is counted in a pass of its own and
// then read again, so that the buffer never has to hold it whole (regular
// files only; a pipe cannot be read twice).
constexpr size_t LARGEST_BUFFERED_FRAME = size_t{16} << 20;

[[noreturn]] void failReading(int error)
{
    consolePrintf(stdout, MSG_STREAKS_READ_FAILED, streakFileName.c_str(), std::strerror(error != 0 ? error : EIO));
    std::exit(-1);
}

// The file's bytes, read in chunks into one growing buffer.  Bytes from
// begin to end are read and not yet used; offsets are into data.
struct Input {
    int fd = -1;
    bool rereadable = false;  // a regular file: it can be read again from an offset
    std::vector<char> data;
    size_t begin = 0;
    size_t end = 0;
    bool atEnd = false;       // the system reported the end of the file
    off_t fileOffset = 0;     // position in the file of data[0]
};

// Reads the next chunk after end, keeping the bytes from begin on (they may
// move to the front of the buffer: callers hold offsets relative to begin).
// Returns false at the end of the file.
bool readMore(Input& in)
{
    if (in.atEnd) return false;
    if (in.data.size() - in.end < READ_CHUNK) {
        if (in.begin > 0) {
            std::memmove(in.data.data(), in.data.data() + in.begin, in.end - in.begin);
            in.fileOffset += static_cast<off_t>(in.begin);
            in.end -= in.begin;
            in.begin = 0;
        }
        if (in.data.size() - in.end < READ_CHUNK) in.data.resize(std::max(2 * in.data.size(), in.end + READ_CHUNK));
    }
    ssize_t n;
    do n = ::read(in.fd, in.data.data() + in.end, READ_CHUNK);
    while (n < 0 && errno == EINTR);
    if (n < 0) failReading(errno);
    if (n == 0) {
        in.atEnd = true;
        return false;
    }
    in.end += static_cast<size_t>(n);
    return true;
}

// Starts reading again at a position of the file, with an empty buffer.
void rewindTo(Input& in, off_t position)
{
    if (::lseek(in.fd, position, SEEK_SET) < 0) failReading(errno);
    in.begin = in.end = 0;
    in.atEnd = false;
    in.fileOffset = position;
}

// What the bytes of the current line seen so far make it, for lines that a
// chunk boundary cuts.
enum class LineStart : uint8_t { NOTHING, CR, TEXT };

// Counts the points of one frame: its data lines up to the frame separator
// or the end of the file, following the same line classification as the
// parser.  Bytes come in pieces; a line may be cut between two pieces.
struct FrameCount {
    size_t points = 0;
    bool afterBlank = false;
    LineStart partial = LineStart::NOTHING;

    // Feeds the bytes [p, q).  Returns the offset from p just past the
    // separator's LF, or -1 when the frame goes on after q.
    long feed(const char* p, const char* q)
    {
        // Locals: the compiler must assume that the members alias the bytes.
        size_t n = points;
        bool blankBefore = afterBlank;
        const char* s = p;     // start of the current line
        const char* from = p;  // the LFs before this have been seen
        LineStart carried = partial;
        long separatorEnd = -1;

        // The line [s, lf) ended at its LF.  True at the separator.
        auto lineEnded = [&](const char* lf) {
            bool blank;
            if (carried == LineStart::NOTHING) {
                const long length = lf - s;
                blank = length == 0 || (length == 1 && *s == '\r');
            } else {
                // The line began in an earlier piece.
                blank = carried == LineStart::CR && lf == p;
                carried = LineStart::NOTHING;
            }
            s = lf + 1;
            if (!blank) {
                ++n;
                blankBefore = false;
                return false;
            }
            if (blankBefore) {
                separatorEnd = lf + 1 - p;
                return true;
            }
            blankBefore = true;
            return false;
        };

#if defined(__SSE2__)
        // Sixteen bytes at a time, every LF among them in turn.
        for (; separatorEnd < 0 && q - from >= 16; from += 16) {
            unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), _mm_set1_epi8('\n'))));
            while (lfs != 0) {
                const char* lf = from + __builtin_ctz(lfs);
                lfs &= lfs - 1;
                if (lineEnded(lf)) break;
            }
        }
#endif
        while (separatorEnd < 0) {
            const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(q - from)));
            if (lf == nullptr) break;
            from = lf + 1;
            lineEnded(lf);
        }
        if (separatorEnd < 0) {
            // The bytes after the last LF begin the next line.
            if (carried != LineStart::NOTHING)
                carried = carried == LineStart::CR && q == p ? LineStart::CR : LineStart::TEXT;
            else if (s < q)
                carried = q - s == 1 && *s == '\r' ? LineStart::CR : LineStart::TEXT;
        }
        points = n;
        afterBlank = blankBefore;
        partial = carried;
        return separatorEnd;
    }

    // The end of the file: a last line without LF counts like any other.
    void finish()
    {
        if (partial == LineStart::TEXT) ++points;
        partial = LineStart::NOTHING;
    }
};

struct Reader {
    Input in;
    std::vector<char> lineCopy;  // a line handed to the C library, NUL-terminated

    int32_t streakNo = 1;
    int32_t frameIndex = 0;
    bool afterBlank = false;
    // Numbers of the latest data line.  A first data line that lacks some
    // numbers gets position 0 and no value for them.
    double x = 0.0, y = 0.0, z = 0.0, value = NO_VALUE;
    double lowest = valueMin;   // valueMin while reading
    double highest = valueMax;  // valueMax while reading
};

// Copies the text [p, q) without a CR right before its end, NUL-terminated.
const char* textOf(Reader& r, const char* p, const char* q)
{
    if (q > p && q[-1] == '\r') --q;
    r.lineCopy.assign(p, q);
    r.lineCopy.push_back('\0');
    return r.lineCopy.data();
}

// Reads the header line and scans its time step and period.
void readHeader(Reader& r)
{
    Input& in = r.in;
    size_t searched = 0;  // bytes after begin known to hold no LF
    const char* lf = nullptr;
    for (;;) {
        lf = static_cast<const char*>(
            std::memchr(in.data.data() + in.begin + searched, '\n', in.end - in.begin - searched));
        if (lf != nullptr) break;
        searched = in.end - in.begin;
        if (!readMore(in)) break;
    }
    const char* first = in.data.data() + in.begin;
    const char* last = lf != nullptr ? lf : in.data.data() + in.end;
    std::sscanf(textOf(r, first, last), "%*s %*s %f %*s %f", &timeStep, &stirrerPeriod);
    in.begin = lf != nullptr ? static_cast<size_t>(lf + 1 - in.data.data()) : in.end;
    stirrerPeriod *= -1.0f;
    consolePrintf(stdout, MSG_STREAKS_HEADER, static_cast<double>(stirrerPeriod), static_cast<double>(timeStep));
}

// Counts the points of the frame that starts at begin.  Either the whole
// frame, through its separator line, ends up in the buffer, or (a very large
// frame of a regular file) the reading starts again at the frame.
size_t countFrame(Reader& r)
{
    Input& in = r.in;
    FrameCount count;
    count.afterBlank = r.afterBlank;
    size_t counted = 0;  // bytes after begin fed to count
    for (;;) {
        const char* from = in.data.data() + in.begin;
        if (count.feed(from + counted, from + (in.end - in.begin)) >= 0) return count.points;
        counted = in.end - in.begin;
        if (counted >= LARGEST_BUFFERED_FRAME && in.rereadable) break;
        if (!readMore(in)) {
            count.finish();
            return count.points;
        }
    }
    // Count the rest as it streams past, then read the frame again.
    const off_t frameStart = in.fileOffset + static_cast<off_t>(in.begin);
    for (;;) {
        in.begin = in.end;
        if (!readMore(in)) {
            count.finish();
            break;
        }
        if (count.feed(in.data.data() + in.begin, in.data.data() + in.end) >= 0) break;
    }
    rewindTo(in, frameStart);
    return count.points;
}

// Makes room for exactly n elements and has the system map the pages at
// once, which costs far less than taking them one fault at a time.
template <typename T>
void reserveFilled(std::vector<T>& v, size_t n)
{
    v.reserve(n);
#if defined(MADV_POPULATE_WRITE)
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(v.data()) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(v.data() + n) & ~(page - 1);
    // Older kernels refuse the advice; the pages then come as they are used.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

// Parses lines from begin through the frame separator or to the end of the
// file into frame frameIndex, whose arrays hold room for points.  Returns
// false at the end of the file.
bool parseFrame(Reader& r, size_t points)
{
    Input& in = r.in;
    std::vector<int32_t>& streakNos = frameStreakNo[r.frameIndex];
    std::vector<double>& xs = frameX[r.frameIndex];
    std::vector<double>& ys = frameY[r.frameIndex];
    std::vector<double>& zs = frameZ[r.frameIndex];
    std::vector<double>& values = frameValue[r.frameIndex];
    reserveFilled(streakNos, points);
    reserveFilled(xs, points);
    reserveFilled(ys, points);
    reserveFilled(zs, points);
    reserveFilled(values, points);

    for (;;) {
        // Whole lines in the buffer: those that end before its last LF, and
        // at the end of the file all the rest.
        char* const base = in.data.data();
        const char* p = base + in.begin;
        const char* const end = base + in.end;
        const char* limit = end;
        if (!in.atEnd) {
            const char* lastLf = static_cast<const char*>(memrchr(p, '\n', static_cast<size_t>(end - p)));
            limit = lastLf != nullptr ? lastLf + 1 : p;
        }
        bool separator = false;
        while (p < limit) {
            if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'))) {
                p += *p == '\n' ? 1 : (p + 1 == end ? 1 : 2);
                ++r.streakNo;
                if (r.afterBlank) {
                    separator = true;
                    break;
                }
                r.afterBlank = true;
                continue;
            }
            r.afterBlank = false;
            double numbers[4];
            const char* stop;
            const int n = scanLineNumbers(p, end, numbers, &stop);
            if (n < 0) {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char* textEnd = lf != nullptr ? lf : end;
                std::sscanf(textOf(r, p, textEnd), "%lf %lf %lf %lf", &r.x, &r.y, &r.z, &r.value);
                p = lf != nullptr ? lf + 1 : end;
            } else {
                if (n > 0) r.x = numbers[0];
                if (n > 1) r.y = numbers[1];
                if (n > 2) r.z = numbers[2];
                if (n > 3) r.value = numbers[3];
                const char* lf = stop < end && *stop == '\n'
                                     ? stop
                                     : static_cast<const char*>(std::memchr(stop, '\n', static_cast<size_t>(end - stop)));
                p = lf != nullptr ? lf + 1 : end;
            }
            streakNos.push_back(r.streakNo);
            xs.push_back(r.x);
            ys.push_back(r.y);
            zs.push_back(r.z);
            values.push_back(r.value);
            if (r.value < r.lowest && r.value != NO_VALUE) r.lowest = r.value;
            if (r.value > r.highest) r.highest = r.value;
        }
        in.begin = static_cast<size_t>(p - base);
        if (separator) return true;
        if (in.atEnd && in.begin == in.end) return false;
        readMore(in);
    }
}

void readAll(Reader& r)
{
    frameStreakNo.resize(1);
    frameX.resize(1);
    frameY.resize(1);
    frameZ.resize(1);
    frameValue.resize(1);

    // The header; an empty file reads like an empty header line.
    readHeader(r);
    for (;;) {
        const size_t points = countFrame(r);
        if (!parseFrame(r, points)) break;
        // The separator: a new, empty frame, its streaks counted from 1.
        ++r.frameIndex;
        frameStreakNo.emplace_back();
        frameX.emplace_back();
        frameY.emplace_back();
        frameZ.emplace_back();
        frameValue.emplace_back();
        r.streakNo = 1;
        r.afterBlank = true;
    }
    valueMin = r.lowest;
    valueMax = r.highest;
    frameCount = r.frameIndex;
}

}  // namespace

void readStreaklines()
{
    const int fd = ::open(streakFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        consolePrintf(stdout, MSG_STREAKS_OPEN_FAILED, streakFileName.c_str());
        std::exit(-1);
    }
    consolePrintf(stdout, MSG_STREAKS_READING, streakFileName.c_str());
    try {
        Reader r;
        r.in.fd = fd;
        struct stat st;
        r.in.rereadable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (r.in.rereadable) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        r.in.data.resize(4 * READ_CHUNK);
        readAll(r);
    } catch (const std::bad_alloc&) {
        consolePrintf(stdout, MSG_STREAKS_NO_MEMORY, streakFileName.c_str());
        std::exit(-1);
    }
    ::close(fd);
    consolePrintf(stdout, MSG_STREAKS_LIMITS, valueMin, valueMax);
    consolePrintf(stdout, MSG_STREAKS_DONE);
}
