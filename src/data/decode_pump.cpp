// The one pump loop: bytes read from a file or a stream, through a decoder,
// into chunks.
#include "data/decode_pump.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Returns once the stream has bytes or has ended; throws LoadStopped when
// the load stops first, which a writer that keeps a pipe open and silent
// must not hold up.
void waitForBytes(const StreakInput& in, const ChunkQueue& queue)
{
    constexpr int LOOK_MS = 100;  // between two looks at whether the load stopped
    for (;;) {
        if (queue.stopping) throw LoadStopped();
        pollfd p{in.fd, POLLIN, 0};
        const int n = ::poll(&p, 1, LOOK_MS);
        if (n > 0 || (n < 0 && errno != EINTR)) return;  // a failure shows in the read
    }
}

// Up to length bytes of the source into to; 0 at their end.
size_t readSource(PumpSource& source, const ChunkQueue& queue, char* to, size_t length)
{
    const StreakInput& in = *source.in;
    size_t n = 0;
    if (source.firstTaken < in.first.size()) {
        n = std::min(length, in.first.size() - source.firstTaken);
        std::memcpy(to, in.first.data() + source.firstTaken, n);
        source.firstTaken += n;
    } else if (in.regular) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, source.end - source.offset));
        n = readAt(in, source.offset, to, wanted);
        if (n < wanted) throw ReadFailure{FILE_CHANGED};  // shorter than when it was opened
        source.offset += n;
    } else {
        waitForBytes(in, queue);
        n = readSome(in, to, length);
    }
    return n;
}

// The chunk being filled, handed on when full.
struct ChunkFill {
    ChunkQueue* queue;
    size_t part;
    TextChunk chunk;

    ChunkFill(ChunkQueue& q, size_t p) : queue(&q), part(p), chunk(emptyChunkFor(q, p)) {}

    char* room() { return chunk.bytes.get() + chunk.length; }
    size_t roomLeft() const { return queue->chunkBytes - (chunk.length - chunk.begin); }
    // n more bytes were written into the room.
    void wrote(size_t n)
    {
        chunk.length += n;
        if (chunk.length - chunk.begin == queue->chunkBytes) {
            handOnChunk(*queue, part, std::move(chunk));
            chunk = emptyChunkFor(*queue, part);
        }
    }
    void finish()
    {
        handOnChunk(*queue, part, std::move(chunk));
        endPart(*queue, part);
    }
};

}  // namespace

void pumpIntoChunks(Compression format, PumpSource& source, Decoder& decoder, ChunkQueue& queue, size_t part,
                    const std::function<void(uint64_t bytes)>& read, const XzThreads& xz)
{
    auto readInto = [&](char* to, size_t length) {
        const size_t n = readSource(source, queue, to, length);
        if (read) read(n);
        return n;
    };
    ChunkFill out(queue, part);
    if (format == Compression::none) {
        // Text goes straight into the chunks.
        while (const size_t n = readInto(out.room(), out.roomLeft())) out.wrote(n);
        out.finish();
        return;
    }
    startDecoding(decoder, format, xz);
    std::vector<unsigned char> block(std::max<size_t>(source.blockBytes, 1));
    DecodeBuffers b;
    bool inEnds = false;  // no bytes beyond those in b.in
    for (;;) {
        if (b.inLeft == 0 && !inEnds) {
            b.in = block.data();
            b.inLeft = readInto(reinterpret_cast<char*>(block.data()), block.size());
            inEnds = b.inLeft == 0;
        }
        b.out = out.room();
        b.outLeft = out.roomLeft();
        const bool ended = decodeStep(decoder, b, inEnds);
        out.wrote(static_cast<size_t>(b.out - out.room()));
        if (ended) break;
    }
    out.finish();
}
