#include "data/streakline_load.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "data/load_progress.h"
#include "data/piece_count.h"
#include "data/piece_parse.h"
#include "data/store_filling.h"
#include "data/worker_threads.h"

void loadText(const TextSource& source, uint64_t start, ReadingState& state, const LoadPlan& plan)
{
    const uint64_t bytes = source.end - start;
    const uint64_t pieceBytes = std::max<uint64_t>(plan.pieceBytes, 1);
    const size_t count = static_cast<size_t>(bytes / pieceBytes + (bytes % pieceBytes != 0 || bytes == 0));
    std::vector<Piece> pieces(count);
    for (size_t i = 0; i < count; ++i) {
        pieces[i].cut = start + i * pieceBytes;
        pieces[i].nextCut = i + 1 < count ? pieces[i].cut + pieceBytes : source.end;
    }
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
    for (Piece& piece : pieces) piece.framePoints.reserve(4);

    // The pieces go to the threads as they become free.
    std::atomic<size_t> next{0};
    const bool afterBlank = state.streaks.afterBlank;
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>& stop) {
        for (size_t i; !stop && (i = next++) < count;) {
            countPiece(windows[slot], pieces[i], i == 0, afterBlank);
            progressAdvance(pieces[i].nextCut - pieces[i].cut, 0);
        }
    });

    const FrameGrowth growth = placePieces(pieces, start, source.end, state);

    // The calling thread makes room for the frames in file order while the
    // others parse the first pieces; a piece waits for its frames.
    next = 0;
    std::atomic<size_t> framesGrown{0};
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>& stop) {
        if (slot == 0) {
            for (size_t j = 0; j < growth.points.size() && !stop; ++j) {
                growFrame(growth.firstFrame + j, growth.points[j]);
                framesGrown.store(j + 1, std::memory_order_release);
            }
        }
        // Each thread writes its pieces' points first, so the pages of the
        // store come to the threads that fill them.
        for (size_t i; !stop && (i = next++) < count;) {
            Piece& piece = pieces[i];
            if (piece.holdsLines) {
                const size_t lastFrame =
                    static_cast<size_t>(piece.frame) + piece.framePoints.size() - 1 - growth.firstFrame;
                while (framesGrown.load(std::memory_order_acquire) <= lastFrame) {
                    if (stop) return;
                    std::this_thread::yield();
                }
                parsePiece(windows[slot], piece, copies[slot]);
            }
            progressAdvance(0, piece.nextCut - piece.cut);
        }
    });

    settlePieces(pieces, state);
}
