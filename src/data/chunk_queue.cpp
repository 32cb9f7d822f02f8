// The chunk queue between a stream's pumps and the load: taking empty chunks,
// handing filled ones on in order, giving them back.
#include "data/chunk_queue.h"

#include <algorithm>

void openChunkQueue(ChunkQueue& queue, size_t parts, size_t chunkBytes, size_t depth, size_t ahead)
{
    const std::lock_guard<std::mutex> hold(queue.guard);
    queue.chunkBytes = std::max<size_t>(chunkBytes, 1);
    // Tiny chunks, which tests use, get tiny room.
    queue.headroom = std::min(CHUNK_HEADROOM, queue.chunkBytes);
    queue.depth = std::max<size_t>(depth, 1);
    queue.ahead = ahead;
    queue.parts = std::vector<ChunkQueue::Part>(std::max<size_t>(parts, 1));
    queue.current = 0;
    queue.madeAhead = 0;
    queue.stopped = false;
    queue.stopping = false;
}

TextChunk emptyChunkFor(ChunkQueue& queue, size_t part)
{
    {
        std::unique_lock<std::mutex> hold(queue.guard);
        // The part being loaded waits only for the load to take its
        // chunks; a later one also for room ahead of it.  The producer of
        // the part being loaded never waits for a later one, so the text
        // always goes on.
        queue.changed.wait(hold, [&] {
            if (queue.stopped) return true;
            const ChunkQueue::Part& p = queue.parts[part];
            if (part == queue.current) return p.waiting.size() + p.making < queue.depth + 1;
            return queue.madeAhead < queue.ahead;
        });
        if (queue.stopped) throw LoadStopped();
        ++queue.parts[part].making;
        if (part > queue.current) ++queue.madeAhead;
        if (!queue.recycled.empty()) {
            TextChunk chunk = std::move(queue.recycled.back());
            queue.recycled.pop_back();
            chunk.begin = chunk.length = queue.headroom;
            return chunk;
        }
    }
    TextChunk chunk;
    chunk.capacity = queue.headroom + queue.chunkBytes;
    chunk.begin = chunk.length = queue.headroom;
    try {
        chunk.bytes.reset(new char[chunk.capacity]);
    } catch (...) {
        const std::lock_guard<std::mutex> hold(queue.guard);
        --queue.parts[part].making;
        if (part > queue.current) --queue.madeAhead;
        throw;
    }
    return chunk;
}

void handOnChunk(ChunkQueue& queue, size_t part, TextChunk chunk)
{
    const std::lock_guard<std::mutex> hold(queue.guard);
    ChunkQueue::Part& p = queue.parts[part];
    --p.making;
    if (chunk.length == chunk.begin) {
        if (part > queue.current) --queue.madeAhead;
        queue.recycled.push_back(std::move(chunk));
    } else {
        p.waiting.push_back(std::move(chunk));
    }
    queue.changed.notify_all();
}

void endPart(ChunkQueue& queue, size_t part, std::exception_ptr failure)
{
    const std::lock_guard<std::mutex> hold(queue.guard);
    queue.parts[part].ended = true;
    queue.parts[part].failure = failure;
    queue.changed.notify_all();
}

bool nextChunk(ChunkQueue& queue, TextChunk& chunk)
{
    std::unique_lock<std::mutex> hold(queue.guard);
    for (;;) {
        ChunkQueue::Part& p = queue.parts[queue.current];
        queue.changed.wait(hold, [&] { return queue.stopped || !p.waiting.empty() || p.ended; });
        if (queue.stopped) return false;
        if (!p.waiting.empty()) {
            chunk = std::move(p.waiting.front());
            p.waiting.pop_front();
            queue.changed.notify_all();
            return true;
        }
        if (p.failure) std::rethrow_exception(p.failure);
        if (queue.current + 1 == queue.parts.size()) return false;
        // The next part is loaded now: what was made of it ahead no longer
        // counts against the room ahead.
        ++queue.current;
        const ChunkQueue::Part& next = queue.parts[queue.current];
        queue.madeAhead -= next.waiting.size() + next.making;
        queue.changed.notify_all();
    }
}

void recycleChunk(ChunkQueue& queue, TextChunk chunk)
{
    // A chunk made larger for a long line goes; others are filled again.
    if (chunk.capacity != queue.headroom + queue.chunkBytes || chunk.bytes == nullptr) return;
    const std::lock_guard<std::mutex> hold(queue.guard);
    queue.recycled.push_back(std::move(chunk));
}

void stopChunkQueue(ChunkQueue& queue)
{
    const std::lock_guard<std::mutex> hold(queue.guard);
    queue.stopped = true;
    queue.stopping = true;
    queue.changed.notify_all();
}
