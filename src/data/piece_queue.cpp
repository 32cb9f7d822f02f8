#include "data/piece_queue.h"

#include <algorithm>

void openPieceQueue(PieceQueue& queue, size_t parts, size_t pieceBytes, size_t depth, size_t ahead)
{
    const std::lock_guard<std::mutex> hold(queue.lock);
    queue.pieceBytes = std::max<size_t>(pieceBytes, 1);
    // Tiny pieces, which tests use, get tiny room.
    queue.headroom = std::min(PIECE_HEADROOM, queue.pieceBytes);
    queue.depth = std::max<size_t>(depth, 1);
    queue.ahead = ahead;
    queue.parts = std::vector<PieceQueue::Part>(std::max<size_t>(parts, 1));
    queue.current = 0;
    queue.madeAhead = 0;
    queue.stopped = false;
    queue.stopping = false;
}

TextPiece takeEmptyPiece(PieceQueue& queue, size_t part)
{
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        // The part being loaded waits only for the load to take its
        // pieces; a later one also for room ahead of it.  The producer of
        // the part being loaded never waits for a later one, so the text
        // always goes on.
        queue.changed.wait(hold, [&] {
            if (queue.stopped) return true;
            const PieceQueue::Part& p = queue.parts[part];
            if (part == queue.current) return p.waiting.size() + p.making < queue.depth + 1;
            return queue.madeAhead < queue.ahead;
        });
        if (queue.stopped) throw LoadStopped();
        ++queue.parts[part].making;
        if (part > queue.current) ++queue.madeAhead;
        if (!queue.spare.empty()) {
            TextPiece piece = std::move(queue.spare.back());
            queue.spare.pop_back();
            piece.begin = piece.length = queue.headroom;
            return piece;
        }
    }
    TextPiece piece;
    piece.capacity = queue.headroom + queue.pieceBytes;
    piece.begin = piece.length = queue.headroom;
    try {
        piece.bytes.reset(new char[piece.capacity]);
    } catch (...) {
        const std::lock_guard<std::mutex> hold(queue.lock);
        --queue.parts[part].making;
        if (part > queue.current) --queue.madeAhead;
        throw;
    }
    return piece;
}

void handOnPiece(PieceQueue& queue, size_t part, TextPiece piece)
{
    const std::lock_guard<std::mutex> hold(queue.lock);
    PieceQueue::Part& p = queue.parts[part];
    --p.making;
    if (piece.length == piece.begin) {
        if (part > queue.current) --queue.madeAhead;
        queue.spare.push_back(std::move(piece));
    } else {
        p.waiting.push_back(std::move(piece));
    }
    queue.changed.notify_all();
}

void endPart(PieceQueue& queue, size_t part, std::exception_ptr failure)
{
    const std::lock_guard<std::mutex> hold(queue.lock);
    queue.parts[part].ended = true;
    queue.parts[part].failure = failure;
    queue.changed.notify_all();
}

bool takeNextPiece(PieceQueue& queue, TextPiece& piece)
{
    std::unique_lock<std::mutex> hold(queue.lock);
    for (;;) {
        PieceQueue::Part& p = queue.parts[queue.current];
        queue.changed.wait(hold, [&] { return queue.stopped || !p.waiting.empty() || p.ended; });
        if (queue.stopped) return false;
        if (!p.waiting.empty()) {
            piece = std::move(p.waiting.front());
            p.waiting.pop_front();
            queue.changed.notify_all();
            return true;
        }
        if (p.failure) std::rethrow_exception(p.failure);
        if (queue.current + 1 == queue.parts.size()) return false;
        // The next part is loaded now: what was made of it ahead no longer
        // counts against the room ahead.
        ++queue.current;
        const PieceQueue::Part& next = queue.parts[queue.current];
        queue.madeAhead -= next.waiting.size() + next.making;
        queue.changed.notify_all();
    }
}

void giveBack(PieceQueue& queue, TextPiece piece)
{
    // A piece made larger for a long line goes; others are filled again.
    if (piece.capacity != queue.headroom + queue.pieceBytes || piece.bytes == nullptr) return;
    const std::lock_guard<std::mutex> hold(queue.lock);
    queue.spare.push_back(std::move(piece));
}

void stopPieceQueue(PieceQueue& queue)
{
    const std::lock_guard<std::mutex> hold(queue.lock);
    queue.stopped = true;
    queue.stopping = true;
    queue.changed.notify_all();
}
