#include "data/streakline_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "data/compressed_input.h"
#include "data/console_text.h"
#include "data/error_reason.h"
#include "data/frame_store.h"
#include "data/load_progress.h"
#include "data/number_scan.h"
#include "data/streamed_reading.h"

// Not constinit: clang 14 cannot evaluate libstdc++ 12's empty-string
// constructor at compile time.  GCC constant-initialises it all the same.
std::string streakFileName;

MisreadLines misreadLines;
int valueColumn = numberscan::DEFAULT_VALUE_COLUMN;
StreakHeader streakHeader;

namespace {

// On standard error after reading, when data lines gave fewer than four
// numbers: the line number of the first and its text, quoted safely
// (0xE4 is the a with umlaut, 0xFC the u).
const char MSG_STREAKS_MISREAD_ONE[] =
    "# Warnung: Zeile %llu enth\xE4lt weniger als vier lesbare Zahlen und \xFC" "bernimmt die fehlenden vom Punkt "
    "davor: \"%s\"\n";
const char MSG_STREAKS_MISREAD_MANY[] =
    "# Warnung: %llu Zeilen enthalten weniger als vier lesbare Zahlen und \xFC" "bernehmen die fehlenden vom Punkt "
    "davor; die erste ist Zeile %llu: \"%s\"\n";
// The same where --column names the value's column N.
const char MSG_STREAKS_MISREAD_ONE_OF_COLUMN[] =
    "# Warnung: Zeile %llu enth\xE4lt weniger als %d lesbare Zahlen (--column %d) und \xFC" "bernimmt den Wert "
    "und die fehlenden Zahlen vom Punkt davor: \"%s\"\n";
const char MSG_STREAKS_MISREAD_MANY_OF_COLUMN[] =
    "# Warnung: %llu Zeilen enthalten weniger als %d lesbare Zahlen (--column %d) und \xFC" "bernehmen den Wert "
    "und die fehlenden Zahlen vom Punkt davor; die erste ist Zeile %llu: \"%s\"\n";

// True unless fd is a regular file without an LF in it (or one that cannot
// be read): a file a program has begun to write may lack the header's end.
bool holdsAWholeLine(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    StreakInput in;
    in.fd = fd;
    in.regular = true;
    in.size = static_cast<uint64_t>(st.st_size);
    try {
        return afterLastLineFeed(in, 0, in.size) > 0;
    } catch (const ReadFailure&) {
        return true;  // the reading proper tells of it
    }
}

// The header's values into the store, and printed.
void takeHeader(const StreakHeader& header)
{
    streakHeader = header;
    timeStep = header.timeStep;
    stirrerPeriod = header.stirrerPeriod;
    consolePrintf(stdout, MSG_STREAKS_HEADER, static_cast<double>(stirrerPeriod), static_cast<double>(timeStep));
}

// The first bytes of a stream, as many as tell a compression apart unless
// it ends before.
std::string firstBytesOf(const StreakInput& in)
{
    std::string first(COMPRESSION_MAGIC_BYTES, '\0');
    size_t got = 0;
    while (got < first.size())
        if (const size_t n = readSome(in, first.data() + got, first.size() - got)) got += n;
        else break;
    first.resize(got);
    return first;
}

// How a stream or a compressed file is read with the options.
StreamedReading streamedReading(const StreakReadOptions& options)
{
    StreamedReading how;
    how.threads = options.threads;
    how.decompressors = options.decompressors;
    how.pieceBytes = options.streamPieceBytes;
    how.loadPieceBytes = options.pieceBytes;
    how.diagnostics = options.diagnostics;
    how.progressAfter = options.progressAfter;
    how.valueColumn = options.valueColumn;
    return how;
}

}  // namespace

StreakHeader scanHeader(const char* p, const char* lineEnd)
{
    const std::string text(p, lineTextEnd(p, lineEnd));
    StreakHeader header;
    // The C library sees the text up to its first NUL byte.
    const int filled = std::sscanf(text.c_str(), "%*s %*s %f %*s %f", &header.timeStep, &header.stirrerPeriod);
    header.filled = filled < 0 ? 0 : filled;
    header.text = text.substr(0, MISREAD_TEXT_KEPT);
    header.length = text.size();
    header.stirrerPeriod *= -1.0f;
    return header;
}

WholeFileRead readWholeFile(const StreakInput& in, bool holdBack, ReadingState& state, const LoadPlan& plan,
                            const FrameArrays& into, const std::function<void(const StreakHeader&)>& onHeader)
{
    WholeFileRead whole;
    // Where the lines to read end: a last line without its LF is either
    // read as a line or held back until the LF comes.
    const uint64_t end = holdBack ? afterLastLineFeed(in, 0, in.size) : in.size;
    const TextSource source{&in, nullptr, end};
    uint64_t start = end;
    {
        // The header: the first line, however long; an empty file reads
        // like an empty header line.
        TextWindow w = windowOn(source, plan.blockBytes);
        LineCursor c = cursorAt(w, 0);
        if (c.ready()) {
            const char* lf = static_cast<const char*>(std::memchr(c.p, '\n', static_cast<size_t>(c.limit - c.p)));
            whole.header = scanHeader(c.p, lf != nullptr ? lf : c.limit);
            if (lf != nullptr) start = c.offset() + static_cast<uint64_t>(lf + 1 - c.p);
        } else {
            whole.header = scanHeader(c.p, c.p);
            whole.headerComplete = !holdBack;
        }
    }
    whole.headerComplete = whole.headerComplete || end > 0;
    whole.end = end;
    if (!whole.headerComplete) return whole;
    onHeader(whole.header);
    into.forEach([](auto& arrays) { arrays.resize(1); });
    loadText(source, start, state, plan, into);
    return whole;
}

StreakReadOptions defaultReadOptions()
{
    StreakReadOptions options;
    options.threads = usableProcessors();
    options.valueColumn = valueColumn;
    return options;
}

StreakReadResult readStreaklines()
{
    return readStreaklinesWith(defaultReadOptions());
}

StreakReadResult readStreaklinesWith(const StreakReadOptions& options)
{
    const int fd = ::open(streakFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {StreakReadResult::cannotOpen, errno};
    if (options.holdBackLastLine && !holdsAWholeLine(fd)) {
        ::close(fd);
        return {StreakReadResult::noHeaderYet, 0};
    }
    consolePrintf(stdout, MSG_STREAKS_READING, streakFileName.c_str());
    misreadLines = MisreadLines();
    ReadingState state;
    StreakReadResult result;
    try {
        forEachFrameArray([](auto& arrays) { arrays.resize(1); });
        StreakInput in;
        in.fd = fd;
        struct stat st;
        in.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        Compression compression = Compression::none;
        std::string first;
        if (in.regular) {
            in.size = static_cast<uint64_t>(st.st_size);
            char magic[COMPRESSION_MAGIC_BYTES];
            compression = compressionOf(magic, readAt(in, 0, magic, sizeof magic));
        } else {
            first = firstBytesOf(in);
            compression = compressionOf(first.data(), first.size());
        }
        if (in.regular && compression == Compression::none) {
            LoadPlan plan;
            plan.threads = options.threads;
            plan.pieceBytes = options.pieceBytes;
            plan.blockBytes = options.blockBytes;
            plan.valueColumn = options.valueColumn;
            plan.counted = options.betweenPasses;
            const WholeFileRead whole =
                readWholeFile(in, options.holdBackLastLine, state, plan, storeFrames(), [&](const StreakHeader& header) {
                    takeHeader(header);
                    progressBegin(options.diagnostics, in.size, options.progressAfter);
                });
            if (options.readEnd != nullptr) {
                options.readEnd->file = whole;
                options.readEnd->device = static_cast<uint64_t>(st.st_dev);
                options.readEnd->inode = static_cast<uint64_t>(st.st_ino);
            }
        } else {
            readStreamed(in, compression, first, streamedReading(options), state,
                         [](const char* line, const char* lineEnd) { takeHeader(scanHeader(line, lineEnd)); });
        }
    } catch (const DamagedData& damage) {
        result = {StreakReadResult::damaged, 0, damage.reason};
    } catch (const std::bad_alloc&) {
        result = {StreakReadResult::noMemory, 0};
    } catch (const ReadFailure& failure) {
        if (failure.error == FILE_CHANGED) result = {StreakReadResult::changed, 0};
        else result = {StreakReadResult::readFailed, failure.error};
    }
    progressEnd();
    ::close(fd);
    if (!result.ok()) return result;
    valueMin = state.lowest;
    valueMax = state.highest;
    valueMinPositive = state.lowestPositive;
    frameCount = state.frameIndex;
    misreadLines = state.misread;
    misreadLines.column = options.valueColumn;
    if (options.readEnd != nullptr) options.readEnd->state = state;
    consolePrintf(stdout, MSG_STREAKS_LIMITS, valueMin, valueMax);
    consolePrintf(stdout, MSG_STREAKS_DONE);
    if (misreadLines.count > 0 && options.diagnostics != nullptr) {
        // Where both go to one file, the warning follows the lines before it.
        std::fflush(stdout);
        warnOfMisreadLines(options.diagnostics, misreadLines);
    }
    return result;
}

void printStreakReadFailure(const StreakReadResult& result)
{
    const char* name = streakFileName.c_str();
    switch (result.status) {
    case StreakReadResult::complete:
    case StreakReadResult::noHeaderYet:
        break;
    case StreakReadResult::cannotOpen:
        consolePrintf(stdout, MSG_STREAKS_OPEN_FAILED, name);
        break;
    case StreakReadResult::readFailed:
        consolePrintf(stdout, MSG_STREAKS_READ_FAILED, name, errorReason(result.error).c_str());
        break;
    case StreakReadResult::changed:
        consolePrintf(stdout, MSG_STREAKS_FILE_CHANGED, name);
        break;
    case StreakReadResult::noMemory:
        consolePrintf(stdout, MSG_STREAKS_NO_MEMORY, name);
        break;
    case StreakReadResult::damaged:
        consolePrintf(stdout, MSG_STREAKS_READ_FAILED, name, result.reason);
        break;
    }
}

std::string quotedLineText(const std::string& text, uint64_t length)
{
    // Each byte as it is shown: one character, two, or four.
    std::vector<std::string> shown;
    size_t characters = 0;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == '\\') {
            shown.emplace_back("\\\\");
        } else if (b >= 0x20 && b < 0x7F) {
            shown.emplace_back(1, c);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            shown.push_back({'\\', 'x', HEX[b >> 4], HEX[b & 0xF]});
        }
        characters += shown.back().size();
    }
    std::string quoted;
    if (characters <= QUOTED_TEXT_LONGEST && length == text.size()) {
        for (const std::string& s : shown) quoted += s;
        return quoted;
    }
    const char ELLIPSIS[] = "...";
    for (const std::string& s : shown) {
        if (quoted.size() + s.size() > QUOTED_TEXT_LONGEST - (sizeof ELLIPSIS - 1)) break;
        quoted += s;
    }
    return quoted + ELLIPSIS;
}

void warnOfMisreadLines(std::FILE* stream, const MisreadLines& lines)
{
    if (lines.count == 0 || stream == nullptr) return;
    const std::string text = quotedLineText(lines.firstText, lines.firstLength);
    const auto first = static_cast<unsigned long long>(lines.firstLine);
    if (lines.column != numberscan::DEFAULT_VALUE_COLUMN) {
        if (lines.count == 1)
            consolePrintf(stream, MSG_STREAKS_MISREAD_ONE_OF_COLUMN, first, lines.column, lines.column, text.c_str());
        else
            consolePrintf(stream, MSG_STREAKS_MISREAD_MANY_OF_COLUMN, static_cast<unsigned long long>(lines.count),
                          lines.column, lines.column, first, text.c_str());
        return;
    }
    if (lines.count == 1)
        consolePrintf(stream, MSG_STREAKS_MISREAD_ONE, static_cast<unsigned long long>(lines.firstLine), text.c_str());
    else
        consolePrintf(stream, MSG_STREAKS_MISREAD_MANY, static_cast<unsigned long long>(lines.count),
                      static_cast<unsigned long long>(lines.firstLine), text.c_str());
}
