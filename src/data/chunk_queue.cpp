// The chunk queue between a stream's pumps and the load: taking empty chunks,
// handing filled ones on in order, giving them back.
#include "data/chunk_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    queue.made = 0;
    queue.recycled.clear();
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
    const std::lock_guard<std::mutex> hold(queue.guard);
    ++queue.made;
    return chunk;
}

void handOnChunk(ChunkQueue& queue, size_t part, TextChunk chunk)
{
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
    if (queue.whenHandedOn) queue.whenHandedOn();
}

void endPart(ChunkQueue& queue, size_t part, std::exception_ptr failure)
{
    {
        const std::lock_guard<std::mutex> hold(queue.guard);
        queue.parts[part].ended = true;
        queue.parts[part].failure = failure;
        queue.changed.notify_all();
    }
    if (queue.whenHandedOn) queue.whenHandedOn();
}

namespace {

// The next chunk as nextChunkIfThere gives it, the queue's lock held.
ChunkCame takeNextChunk(ChunkQueue& queue, TextChunk& chunk)
{
    for (;;) {
        if (queue.stopped) return ChunkCame::over;
        ChunkQueue::Part& p = queue.parts[queue.current];
        if (!p.waiting.empty()) {
            chunk = std::move(p.waiting.front());
            p.waiting.pop_front();
            queue.changed.notify_all();
            return ChunkCame::chunk;
        }
        if (!p.ended) return ChunkCame::notYet;
        if (p.failure) std::rethrow_exception(p.failure);
        if (queue.current + 1 == queue.parts.size()) return ChunkCame::over;
        // The next part is loaded now: what was made of it ahead no longer
        // counts against the room ahead.
        ++queue.current;
        const ChunkQueue::Part& next = queue.parts[queue.current];
        queue.madeAhead -= next.waiting.size() + next.making;
        queue.changed.notify_all();
    }
}

}  // namespace

bool nextChunk(ChunkQueue& queue, TextChunk& chunk)
{
    std::unique_lock<std::mutex> hold(queue.guard);
    for (;;) {
        const ChunkCame came = takeNextChunk(queue, chunk);
        if (came != ChunkCame::notYet) return came == ChunkCame::chunk;
        queue.changed.wait(hold);
    }
}

ChunkCame nextChunkIfThere(ChunkQueue& queue, TextChunk& chunk)
{
    const std::lock_guard<std::mutex> hold(queue.guard);
    return takeNextChunk(queue, chunk);
}

bool makeSpareChunk(ChunkQueue& queue, size_t most)
{
    size_t capacity = 0;
    {
        // Not at the cost of a wait: while the queue is busy its producer
        // and the load are at it, and the chunk can come a moment later.
        const std::unique_lock<std::mutex> hold(queue.guard, std::try_to_lock);
        if (!hold.owns_lock() || queue.stopped || !queue.recycled.empty() || queue.made >= most) return false;
        ++queue.made;
        capacity = queue.headroom + queue.chunkBytes;
    }
    TextChunk chunk;
    chunk.capacity = capacity;
    chunk.bytes.reset(new (std::nothrow) char[capacity]);
    if (chunk.bytes == nullptr) {
        // The producer tries again when it needs one, and tells.
        const std::lock_guard<std::mutex> hold(queue.guard);
        --queue.made;
        return false;
    }
    std::memset(chunk.bytes.get(), 0, capacity);
    const std::lock_guard<std::mutex> hold(queue.guard);
    queue.recycled.push_back(std::move(chunk));
    return true;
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
