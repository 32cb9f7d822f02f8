// The reader's entry: a file opened, identified and read into the store, and
// its lines printed.
#include "data/streakline_reader.h"

#include <memory>
#include <new>

#include "data/load_progress.h"
#include "data/stream_load.h"
#include "data/worker_threads.h"

namespace {

// True unless in is a regular file without an LF in it (or one that cannot
// be read): a file a program has begun to write may lack the header's end.
bool holdsAWholeLine(const StreakInput& in)
{
    if (!in.regular) return true;
    try {
        return afterLastLineFeed(in, 0, in.size) > 0;
    } catch (const ReadFailure&) {
        return true;  // the reading proper tells of it
    }
}

// The header into the store, and printed.
void commitAndPrintHeader(const StreakHeader& header)
{
    commitHeader(header);
    printReadingLines(HEADER_LINE);
}

// How a stream or a compressed file is loaded with the options.
StreamPlan streamPlan(const StreakReadOptions& options)
{
    StreamPlan plan;
    plan.threads = options.threads;
    plan.decompressors = options.decompressors;
    plan.chunkBytes = options.chunkBytes;
    plan.loadPieceBytes = options.pieceBytes;
    plan.loadProgress = progressAdvance;
    plan.readProgress = progressRead;
    plan.valueColumn = options.valueColumn;
    return plan;
}

// Reads in, open and identified, into the store; throws as the reading does.
void readInto(StreakInput& in, const StreakReadOptions& options, ParseState& state,
              std::shared_ptr<const void>& leftovers)
{
    if (in.regular && in.compression == Compression::none) {
        LoadPlan plan;
        plan.threads = options.threads;
        plan.pieceBytes = options.pieceBytes;
        plan.blockBytes = options.blockBytes;
        plan.valueColumn = options.valueColumn;
        plan.afterCounting = options.betweenPasses;
        plan.progress = progressAdvance;
        const ReadEnd end = readWholeFile(in, options.holdBackLastLine, plan, storeFrames(), [&](const StreakHeader& header) {
            commitAndPrintHeader(header);
            progressBegin(options.diagnostics, in.size, options.progressAfter);
        });
        state = end.state;
        if (options.readEnd != nullptr) *options.readEnd = end;
        return;
    }
    if (in.compression == Compression::none) progressBegin(options.diagnostics, 0, options.progressAfter);
    else progressBeginCompressed(options.diagnostics, in.regular ? in.size : 0, options.progressAfter);
    StreamPlan plan = streamPlan(options);
    plan.leftovers = &leftovers;
    loadStream(in, plan, state,
               [](const char* line, const char* lineEnd) { commitAndPrintHeader(scanHeader(line, lineEnd)); });
}

}  // namespace

ReadEnd readWholeFile(const StreakInput& in, bool holdBack, const LoadPlan& plan, const FrameArrays& into,
                      const std::function<void(const StreakHeader&)>& onHeader)
{
    ReadEnd read;
    read.device = in.device;
    read.inode = in.inode;
    // Where the lines to read end: a last line without its LF is either
    // read as a line or held back until the LF comes.
    read.end = holdBack ? afterLastLineFeed(in, 0, in.size) : in.size;
    // The header: the first line, however long; an empty file reads like
    // an empty header line.
    const HeaderLine header = readHeaderLine(in, read.end);
    read.header = header.header;
    read.headerComplete = read.end > 0 || !holdBack;
    if (!read.headerComplete) return read;
    onHeader(read.header);
    into.forEach([](auto& arrays) { arrays.resize(1); });
    const TextSource source{&in, nullptr, read.end};
    loadText(source, header.next, read.state, plan, into);
    return read;
}

StreakReadOptions defaultReadOptions()
{
    StreakReadOptions options;
    options.threads = usableProcessors();
    return options;
}

ReadOutcome readStreaklines()
{
    return readStreaklinesWith(defaultReadOptions());
}

ReadOutcome readStreaklinesWith(const StreakReadOptions& options)
{
    StreakInput in;
    if (const int error = openStreakInput(streakFileName, OpenFor::reading, in); error != 0)
        return {ReadOutcome::cannotOpen, error};
    if (options.holdBackLastLine && !holdsAWholeLine(in)) {
        closeStreakInput(in);
        return {ReadOutcome::noHeaderYet, 0};
    }
    printReadingLines(READING_LINE);
    shortLines = ShortLines();
    ParseState state;
    ReadOutcome outcome;
    std::shared_ptr<const void> leftovers;  // a stream's chunks, let go once the lines are out
    try {
        forEachFrameArray([](auto& arrays) { arrays.resize(1); });
        identifyCompression(in);
        readInto(in, options, state, leftovers);
    } catch (const DamagedData& damage) {
        outcome = {ReadOutcome::damaged, 0, damage.reason};
    } catch (const std::bad_alloc&) {
        outcome = {ReadOutcome::noMemory, 0};
    } catch (const ReadFailure& failure) {
        if (failure.error == FILE_CHANGED) outcome = {ReadOutcome::changed, 0};
        else outcome = {ReadOutcome::readFailed, failure.error};
    }
    progressEnd();
    closeStreakInput(in);
    if (!outcome.ok()) return outcome;
    commitReading(state, nullptr, FramesCommit::inPlace);
    printReadingLines(LIMITS_LINE | DONE_LINE);
    if (leftovers != nullptr) {
        std::fflush(stdout);
        leftovers.reset();
    }
    if (shortLines.count > 0 && options.diagnostics != nullptr) {
        // Where both go to one file, the warning follows the lines before it.
        std::fflush(stdout);
        warnOfShortLines(options.diagnostics, shortLines);
    }
    return outcome;
}
