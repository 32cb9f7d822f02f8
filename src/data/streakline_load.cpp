#include "data/streakline_load.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "data/load_progress.h"
#include "data/piece_count.h"
#include "data/piece_parse.h"
#include "data/store_filling.h"
#include "data/worker_threads.h"

namespace {

// The text [start, end) cut every pieceBytes; at least one piece, also for
// no text at all.
std::vector<Piece> cutIntoPieces(uint64_t start, uint64_t end, uint64_t pieceBytes)
{
    const uint64_t bytes = end - start;
    pieceBytes = std::max<uint64_t>(pieceBytes, 1);
    const size_t count = static_cast<size_t>(bytes / pieceBytes + (bytes % pieceBytes != 0 || bytes == 0));
    std::vector<Piece> pieces(count);
    for (size_t i = 0; i < count; ++i) {
        pieces[i].cut = start + i * pieceBytes;
        pieces[i].nextCut = i + 1 < count ? pieces[i].cut + pieceBytes : end;
        pieces[i].framePoints.reserve(4);
    }
    return pieces;
}

}  // namespace

void loadText(const TextSource& source, uint64_t start, ReadingState& state, const LoadPlan& plan)
{
    const uint64_t bytes = source.end - start;
    std::vector<Piece> pieces = cutIntoPieces(start, source.end, plan.pieceBytes);
    const size_t count = pieces.size();
    const unsigned threads = static_cast<unsigned>(std::min<uint64_t>(std::max(plan.threads, 1u), count));

    // What each thread reads with, made here, so that the threads do not
    // make the system give them memory while others fault in pages.
    std::vector<TextWindow> windows;
    std::vector<std::vector<char>> copies(threads);
    for (unsigned t = 0; t < threads; ++t) {
        windows.push_back(windowOn(source, plan.blockBytes));
        if (source.file != nullptr) windows.back().buffer.resize(static_cast<size_t>(std::min<uint64_t>(plan.blockBytes, bytes)));
        copies[t].reserve(256);
    }

    // One set of threads for both passes: the calling thread places the
    // pieces and makes room for the frames in between, while the others
    // wait.  Threads started and ended cost more than the wait.
    std::mutex gateLock;
    std::condition_variable gate;
    size_t counted = 0;   // pieces counted
    bool placed = false;  // and placed, the store sized for them
    bool failed = false;  // a thread has failed: the others return
    auto fail = [&] {
        const std::lock_guard<std::mutex> hold(gateLock);
        failed = true;
        gate.notify_all();
    };
    FrameGrowth growth;
    std::atomic<size_t> nextCount{0};
    std::atomic<size_t> nextParse{0};
    const bool afterBlank = state.streaks.afterBlank;
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>& stop) {
        try {
            // The pieces go to the threads as they become free.
            for (size_t i; !stop && (i = nextCount++) < count;) {
                willRead(source, pieces[i].cut, pieces[i].nextCut - pieces[i].cut);
                countPiece(windows[slot], pieces[i], i == 0, afterBlank);
                progressAdvance(pieces[i].nextCut - pieces[i].cut, 0);
                const std::lock_guard<std::mutex> hold(gateLock);
                if (++counted == count) gate.notify_all();
            }
            {
                std::unique_lock<std::mutex> hold(gateLock);
                gate.wait(hold, [&] { return failed || (slot == 0 ? counted == count : placed); });
                if (failed) return;
            }
            if (slot == 0) {
                growth = placePieces(pieces, start, source.end, state);
                makeRoomForFrames(growth);
                const std::lock_guard<std::mutex> hold(gateLock);
                placed = true;
                gate.notify_all();
            }
            // Each thread writes its pieces' points first, so the pages of
            // the store come to the threads that fill them.
            for (size_t i; !stop && (i = nextParse++) < count;) {
                if (pieces[i].holdsLines) parsePiece(windows[slot], pieces[i], copies[slot]);
                progressAdvance(0, pieces[i].nextCut - pieces[i].cut);
            }
        } catch (...) {
            fail();
            throw;
        }
    });

    settlePieces(pieces, state);
}
