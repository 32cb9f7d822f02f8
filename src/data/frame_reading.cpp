// The choice between reading the file whole and through its index, and the
// reading through the index: kept or made, its lines and notices.
#include "data/frame_reading.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <vector>

#include "data/console_text.h"
#include "data/frame_index.h"
#include "data/frames_on_demand.h"
#include "data/index_file.h"
#include "data/load_progress.h"
#include "data/memory_limits.h"
#include "data/store_commit.h"
#include "data/streakline_reader.h"
#include "data/worker_threads.h"

FrameReadingChoice frameReadingChoice;

namespace {

std::string refusal;  // why the file cannot be read through an index, under --on-demand

// Latin-1: 0xF6 is the o with umlaut, 0xFC the u, 0xE4 the a, 0xDF the sharp s, 0xD6 the O.
const char MSG_INDEX_USED[] =
    "# Hinweis: die Frames der Streakline-Datei %s brauchen etwa %s, mehr als der Speicher hergibt (%s frei); "
    "sie werden \xFC" "ber einen Index gelesen, wenn sie gebraucht werden, h\xF6" "chstens %s auf einmal "
    "(--memory GR\xD6\xDF" "E; --whole-file liest sie ganz), der Index liegt in %s\n";
const char MSG_INDEX_NOT_KEPT[] =
    "# Hinweis: der Index der Streakline-Datei %s l\xE4sst sich nicht in %s speichern (%s); beim n\xE4" "chsten "
    "\xD6" "ffnen wird er neu gemacht\n";
const char MSG_NO_INDEX_FOLDER[] =
    "# Hinweis: der Index der Streakline-Datei %s l\xE4sst sich nicht speichern (weder XDG_CACHE_HOME noch HOME "
    "nennt einen Ordner, --index DATEI nennt einen); beim n\xE4" "chsten \xD6" "ffnen wird er neu gemacht\n";

// Bytes looked at for the estimate of a file's store: all of a small file,
// else so many samples of so many bytes spread over it.
constexpr uint64_t WHOLE_SAMPLE_UP_TO = uint64_t{8} << 20;
constexpr int SAMPLES = 16;
constexpr size_t SAMPLE_BYTES = size_t{256} << 10;

std::string whyNotIndexable(const StreakInput& in)
{
    if (!in.regular)
        return "--on-demand liest Frames aus der Mitte der Datei und braucht dazu eine gew\xF6hnliche Datei, und " +
               streakFileName + " ist keine";
    if (in.compression == Compression::none) return "";
    return "--on-demand liest Frames aus der Mitte der Datei, und " + streakFileName + " ist mit " +
           compressionName(in.compression) +
           " in einem St\xFC" "ck komprimiert, das sich nur vom Anfang an entpacken l\xE4sst; aus der Mitte lesen "
           "lassen sich unkomprimierte Dateien, xz in Bl\xF6" "cken (xz -T0 oder xz --block-size=64MiB) und zstd "
           "aus unabh\xE4ngigen Frames (pzstd)";
}

IndexRules indexRules()
{
    IndexRules rules;
    rules.vessel = {frameReadingChoice.vesselRadius, frameReadingChoice.vesselHalfHeight};
    rules.valueColumn = valueColumn;
    return rules;
}

unsigned readingThreads()
{
    return frameReadingChoice.threads > 0 ? frameReadingChoice.threads : usableProcessors();
}

// Where the index is kept: the file --index names, else the cache folder's; empty: nowhere.
std::string indexPath()
{
    if (!frameReadingChoice.indexFile.empty()) return frameReadingChoice.indexFile;
    const std::string folder = indexFolder();
    return folder.empty() ? "" : keptIndexPath(folder, streakFileName);
}

ReadOutcome outcomeOfFailure()
{
    try {
        throw;
    } catch (const DamagedData& d) {
        return {ReadOutcome::damaged, 0, d.reason};
    } catch (const ReadFailure& f) {
        if (f.error == FILE_CHANGED) return {ReadOutcome::changed, 0};
        return {ReadOutcome::readFailed, f.error};
    } catch (const std::bad_alloc&) {
        return {ReadOutcome::noMemory, 0};
    }
}

void commitAndPrintHeader(const StreakHeader& header, bool print)
{
    commitHeader(header);
    if (print) printReadingLines(HEADER_LINE);
}

// Reads in through its index: the kept one where it is there and holds the
// file's key (kept), else made and kept.  printed: the reading lines printed
// already; notice: a line for standard error once the file is named.
ReadOutcome readThroughIndex(StreakInput& in, unsigned printed, const std::string& notice, FrameIndex index,
                             bool kept, const IndexKey& key, uint64_t memory, std::vector<CompressedPart> parts,
                             ReadEnd* toFollow)
{
    const std::string path = indexPath();
    if (!(printed & READING_LINE)) printReadingLines(READING_LINE);
    if (!notice.empty()) {
        std::fflush(stdout);
        consolePutsComposed(notice, stderr);
    }
    shortLines = ShortLines();
    try {
        if (kept) {
            commitAndPrintHeader(index.header, !(printed & HEADER_LINE));
        } else {
            IndexPlan plan;
            plan.threads = readingThreads();
            plan.rules = indexRules();
            plan.progress = [](uint64_t bytes) { progressAdvance(bytes, bytes); };
            // A compressed file's progress goes by its text, whose length its parts may tell.
            uint64_t text = in.size;
            if (!parts.empty()) text = parts.back().textOffset + parts.back().textBytes;
            const auto onHeader = [&](const StreakHeader& header) {
                commitAndPrintHeader(header, !(printed & HEADER_LINE));
                progressBegin(stderr, text, std::chrono::milliseconds(1000));
            };
            // A followed file's last line without its LF waits for the LF.
            const uint64_t end = toFollow != nullptr ? afterLastLineFeed(in, 0, in.size) : in.size;
            index = parts.empty() ? indexRegularFile(in, end, plan, onHeader)
                                  : indexCompressedFile(in, std::move(parts), plan, onHeader);
            progressEnd();
            // A file that changed while it was indexed is not what the index holds.
            if (!(keyOfFile(in, plan.rules) == key)) throw ReadFailure{FILE_CHANGED};
            // An index that leaves a last line out is not the file's: it is
            // made again at the next open.
            const bool whole = toFollow == nullptr || index.textEnd == in.size;
            const std::string why = path.empty() || !whole ? "" : writeIndexFile(path, key, index);
            std::fflush(stdout);
            if (path.empty() && whole)
                consolePrintf(stderr, MSG_NO_INDEX_FOLDER, streakFileName.c_str());
            else if (!why.empty())
                consolePutsComposed(formatted(MSG_INDEX_NOT_KEPT, streakFileName.c_str(), path.c_str(), why.c_str()),
                                    stderr);
        }
    } catch (...) {
        progressEnd();
        closeStreakInput(in);
        return outcomeOfFailure();
    }
    if (toFollow != nullptr) {
        toFollow->header = index.header;
        toFollow->headerComplete = true;
        toFollow->end = index.textEnd;
        toFollow->state = index.state.parse;
        toFollow->device = in.device;
        toFollow->inode = in.inode;
    }
    OnDemandPlan plan = chosenOnDemandPlan();
    plan.memory = memory;
    startFramesOnDemand(std::move(index), in, plan);
    printReadingLines(LIMITS_LINE | DONE_LINE);
    if (shortLines.count > 0) {
        std::fflush(stdout);
        warnOfShortLines(stderr, shortLines);
    }
    return {};
}

}  // namespace

uint64_t estimatedStoreBytes(const StreakInput& in)
{
    std::vector<char> bytes;
    uint64_t looked = 0, points = 0;
    auto count = [&](uint64_t offset, size_t length) {
        bytes.resize(length);
        const size_t got = readAt(in, offset, bytes.data(), length);
        for (size_t i = 0; i < got; ++i)
            // A line's end that ends a line with text: about one point each.
            if (bytes[i] == '\n' && !(i == 0 || bytes[i - 1] == '\n' || (bytes[i - 1] == '\r' && (i < 2 || bytes[i - 2] == '\n'))))
                ++points;
        looked += got;
    };
    if (in.size <= WHOLE_SAMPLE_UP_TO) {
        count(0, static_cast<size_t>(in.size));
    } else {
        for (int s = 0; s < SAMPLES; ++s)
            count((in.size - SAMPLE_BYTES) / (SAMPLES - 1) * static_cast<uint64_t>(s), SAMPLE_BYTES);
    }
    if (looked == 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(points) / static_cast<double>(looked) *
                                 static_cast<double>(in.size) * static_cast<double>(STORE_BYTES_PER_POINT));
}

uint64_t estimatedStoreBytes(const StreakInput& in, const std::vector<CompressedPart>& parts, bool textKnown)
{
    if (parts.empty()) return estimatedStoreBytes(in);
    // The first part's text, scaled to the whole text: its length where the
    // parts tell it, else as the first part's compression goes.
    std::string first;
    decompressPart(in, parts.front(), first);
    uint64_t points = 0;
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] == '\n' && i > 0 && first[i - 1] != '\n') ++points;
    if (first.empty()) return 0;
    const double text = textKnown ? static_cast<double>(parts.back().textOffset + parts.back().textBytes)
                                  : static_cast<double>(first.size()) / static_cast<double>(parts.front().fileBytes) *
                                        static_cast<double>(in.size);
    return static_cast<uint64_t>(static_cast<double>(points) / static_cast<double>(first.size()) * text *
                                 static_cast<double>(STORE_BYTES_PER_POINT));
}

OnDemandPlan chosenOnDemandPlan()
{
    OnDemandPlan plan;
    plan.memory = frameReadingChoice.memory > 0 ? frameReadingChoice.memory : defaultFrameMemory(memoryRoom());
    plan.threads = readingThreads();
    plan.aheadThreads = std::max(1u, plan.threads / 2);
    plan.drawing = frameReadingChoice.drawing;
    return plan;
}

IndexRules chosenIndexRules()
{
    return indexRules();
}

bool indexSuits(const StreakInput& in)
{
    if (frameReadingChoice.reading == FrameReading::wholeFile) return false;
    if (frameReadingChoice.reading == FrameReading::onDemand || !frameReadingChoice.indexFile.empty()) return true;
    if (!in.regular || in.compression != Compression::none) return false;
    try {
        return estimatedStoreBytes(in) > wholeStoreMemory(memoryRoom());
    } catch (const ReadFailure&) {
        return false;
    }
}

std::string onDemandRefusal()
{
    return refusal;
}

ReadOutcome readStreaklinesAsChosen(ReadEnd* toFollow)
{
    StreakReadOptions options = defaultReadOptions();
    if (toFollow != nullptr) {
        options.holdBackLastLine = true;
        options.readEnd = toFollow;
    }
    return readStreaklinesAsChosen(options);
}

ReadOutcome readStreaklinesAsChosen(const StreakReadOptions& wholeOptions)
{
    ReadEnd* const toFollow = wholeOptions.holdBackLastLine ? wholeOptions.readEnd : nullptr;
    const auto readStreaklines = [&] { return readStreaklinesWith(wholeOptions); };
    refusal.clear();
    FrameReadingChoice choice = frameReadingChoice;
    // An index named is an index to read through.
    if (!choice.indexFile.empty() && choice.reading == FrameReading::asSuits) choice.reading = FrameReading::onDemand;
    if (choice.reading == FrameReading::wholeFile) return readStreaklines();
    StreakInput in;
    const int opened = openStreakInput(streakFileName, OpenFor::peeking, in);
    if (opened == ESPIPE && choice.reading == FrameReading::onDemand) {
        refusal = whyNotIndexable(in);
        return {ReadOutcome::cannotIndex, 0};
    }
    // Anything else the whole reading reads, or tells of, as always.
    if (opened != 0) return readStreaklines();
    // A file to follow that has no whole line yet is waited for.
    uint64_t followedEnd = 0;
    if (toFollow != nullptr) {
        try {
            followedEnd = afterLastLineFeed(in, 0, in.size);
        } catch (const ReadFailure&) {
            followedEnd = 0;
        }
        if (followedEnd == 0) {
            closeStreakInput(in);
            return readStreaklines();
        }
    }
    std::vector<CompressedPart> parts;
    bool textKnown = true;
    try {
        identifyCompression(in);
        // Damaged data are the whole reading's to tell of.
        if (in.compression != Compression::none) parts = compressedParts(in, &textKnown);
    } catch (...) {
        closeStreakInput(in);
        return readStreaklines();
    }
    if (in.compression != Compression::none && parts.empty()) {
        closeStreakInput(in);
        if (choice.reading != FrameReading::onDemand) return readStreaklines();
        refusal = whyNotIndexable(in);
        return {ReadOutcome::cannotIndex, 0};
    }
    const MemoryRoom room = memoryRoom();
    const uint64_t memory = choice.memory > 0 ? choice.memory : defaultFrameMemory(room);
    IndexKey key;
    FrameIndex index;
    bool kept = false;
    uint64_t storeBytes = 0;
    try {
        key = keyOfFile(in, indexRules());
        const std::string path = indexPath();
        kept = !path.empty() && readIndexFile(path, key, index);
        // Followed, a kept index serves where it ends where the followed text does.
        if (kept && toFollow != nullptr && index.textEnd != followedEnd) {
            kept = false;
            index = FrameIndex();
        }
        if (!kept && (choice.reading == FrameReading::onDemand || choice.partOfTheFrames)) storeBytes = 0;
        else storeBytes = kept ? index.points() * STORE_BYTES_PER_POINT : estimatedStoreBytes(in, parts, textKnown);
    } catch (...) {
        closeStreakInput(in);
        return readStreaklines();
    }
    if (choice.reading == FrameReading::onDemand || choice.partOfTheFrames)
        return readThroughIndex(in, 0, "", std::move(index), kept, key, memory, std::move(parts), toFollow);
    const uint64_t fits = wholeStoreMemory(room);
    const std::string notice = formatted(MSG_INDEX_USED, streakFileName.c_str(), memorySizeText(storeBytes).c_str(),
                                         memorySizeText(room.available()).c_str(), memorySizeText(memory).c_str(),
                                         indexPath().empty() ? "keinem Ordner" : indexPath().c_str());
    if (storeBytes > fits) return readThroughIndex(in, 0, notice, std::move(index), kept, key, memory, std::move(parts), toFollow);
    closeStreakInput(in);
    // A store that turns out larger than the estimate fails before it
    // takes the memory, and the file is read through its index instead.
    limitPointRoom(fits);
    const ReadOutcome whole = readStreaklines();
    limitPointRoom(SIZE_MAX);
    if (whole.status != ReadOutcome::noMemory || openStreakInput(streakFileName, OpenFor::peeking, in) != 0)
        return whole;
    try {
        identifyCompression(in);
        key = keyOfFile(in, indexRules());
    } catch (const ReadFailure&) {
        closeStreakInput(in);
        return whole;
    }
    return readThroughIndex(in, READING_LINE | HEADER_LINE, notice, FrameIndex(), false, key, memory, std::move(parts), toFollow);
}
