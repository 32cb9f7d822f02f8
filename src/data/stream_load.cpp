// The load of a stream: the pumps' threads, the chunks joined into whole
// lines, the pipeline fed with them.
#include "data/stream_load.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "data/decode_pump.h"
#include "data/frame_store.h"

namespace {

// Chunks that wait for the load beside those it loads, while the pump
// fills the next: one, which lets it go on while the load works through a
// chunk; every chunk more costs its memory.
constexpr size_t WAITING_CHUNKS = 1;
// Chunks of later frames of a file of several zstd frames that each
// decompressor beyond the first may make before the load comes to them.
// They are held in memory: more of them buy speed with memory.  One, of
// frames of some megabytes as pzstd writes them, lets two decompressors
// make text a third faster than one, about as fast as the load takes it.
constexpr size_t AHEAD_CHUNKS = 1;

// The load cuts a chunk's text into pieces of at most, and unless told
// otherwise at least, so many bytes: smaller ones cost more to hand out
// than they gain.
constexpr uint64_t LOAD_PIECE_BYTES = uint64_t{256} << 10;
constexpr uint64_t MIN_LOAD_PIECE_BYTES = uint64_t{16} << 10;

// The text as the load takes it: each chunk up to its last LF, the line
// that it cuts joined to the chunk after, in front of its bytes.
struct JoinedChunks {
    ChunkQueue* queue = nullptr;
    TextChunk first;  // held: the first chunk, its bytes from the line after the header on
    bool holdsFirst = false;
    bool ended = false;   // the queue has given its last chunk
    std::string partial;  // the start of a line whose LF is still to come
};

bool nextChunkOf(JoinedChunks& t, TextChunk& chunk)
{
    if (t.holdsFirst) {
        t.holdsFirst = false;
        chunk = std::move(t.first);
        return true;
    }
    if (t.ended) return false;
    if (!nextChunk(*t.queue, chunk)) t.ended = true;
    return !t.ended;
}

// Gathers the header line, however long, into header; the chunk that ends
// it is held for the first text, from the line after it on.
void gatherHeaderLine(JoinedChunks& t, std::string& header)
{
    TextChunk chunk;
    while (nextChunkOf(t, chunk)) {
        const char* bytes = chunk.bytes.get();
        const size_t length = chunk.length - chunk.begin;
        const char* lf = static_cast<const char*>(std::memchr(bytes + chunk.begin, '\n', length));
        if (lf == nullptr) {
            header.append(bytes + chunk.begin, length);
            recycleChunk(*t.queue, std::move(chunk));
            continue;
        }
        header.append(bytes + chunk.begin, lf);
        chunk.begin = static_cast<size_t>(lf + 1 - bytes);
        t.first = std::move(chunk);
        t.holdsFirst = true;
        return;
    }
}

// The line that the chunk before cut goes in front of the chunk's bytes:
// into its room before them, or with them into a larger chunk.
void joinCutLine(JoinedChunks& t, TextChunk& chunk)
{
    const size_t n = t.partial.size();
    if (n <= chunk.begin) {
        chunk.begin -= n;
        std::memcpy(chunk.bytes.get() + chunk.begin, t.partial.data(), n);
    } else {
        const size_t length = chunk.length - chunk.begin;
        TextChunk larger;
        larger.capacity = n + length;
        larger.bytes.reset(new char[larger.capacity]);
        std::memcpy(larger.bytes.get(), t.partial.data(), n);
        std::memcpy(larger.bytes.get() + n, chunk.bytes.get() + chunk.begin, length);
        larger.length = larger.capacity;
        recycleChunk(*t.queue, std::move(chunk));
        chunk = std::move(larger);
    }
    t.partial.clear();
}

// The chunk as a text to load, [chunk.begin, end), kept until the load is
// done with it and then given back to be filled again.
void asTextToLoad(JoinedChunks& t, TextChunk chunk, size_t end, bool last, TextToLoad& text)
{
    ChunkQueue* queue = t.queue;
    auto held = std::shared_ptr<TextChunk>(new TextChunk(std::move(chunk)), [queue](TextChunk* p) {
        recycleChunk(*queue, std::move(*p));
        delete p;
    });
    text.source = TextSource{nullptr, held->bytes.get() + held->begin, end - held->begin};
    text.start = 0;
    text.last = last;
    text.keep = std::move(held);
}

// The next text to load: the whole lines that have come, a chunk of them.
bool nextWholeLines(JoinedChunks& t, TextToLoad& text)
{
    TextChunk chunk;
    while (nextChunkOf(t, chunk)) {
        const char* bytes = chunk.bytes.get() + chunk.begin;
        const size_t length = chunk.length - chunk.begin;
        const void* lf = memrchr(bytes, '\n', length);
        if (lf == nullptr) {
            // A line longer than the chunk.
            t.partial.append(bytes, length);
            recycleChunk(*t.queue, std::move(chunk));
            continue;
        }
        const size_t lineEnds = static_cast<size_t>(static_cast<const char*>(lf) + 1 - bytes);
        const size_t before = t.partial.size();
        joinCutLine(t, chunk);
        const size_t end = chunk.begin + before + lineEnds;
        t.partial.assign(chunk.bytes.get() + end, chunk.length - end);
        asTextToLoad(t, std::move(chunk), end, false, text);
        return true;
    }
    // A last line without its LF.
    if (t.partial.empty()) return false;
    TextChunk last;
    last.capacity = last.length = t.partial.size();
    last.bytes.reset(new char[last.capacity]);
    std::memcpy(last.bytes.get(), t.partial.data(), last.length);
    t.partial.clear();
    asTextToLoad(t, std::move(last), last.length, true, text);
    return true;
}

// The pumps' threads, which read or decompress the parts of the text into
// the queue, and are stopped and joined whatever happens.
struct PumpThreads {
    ChunkQueue* queue;
    std::vector<std::thread> threads;
    ~PumpThreads()
    {
        stopChunkQueue(*queue);
        for (std::thread& t : threads) t.join();
    }
};

}  // namespace

std::vector<FileSpan> pzstdFrames(const StreakInput& in)
{
    std::vector<FileSpan> frames;
    if (!in.regular) return frames;
    for (uint64_t at = 0; at < in.size;) {
        unsigned char head[PZSTD_FRAME_HEAD_BYTES];
        FileSpan frame;
        if (in.size - at < sizeof head || readAt(in, at, reinterpret_cast<char*>(head), sizeof head) < sizeof head ||
            !pzstdFrameAt(head, at, frame) || frame.end > in.size)
            return {};
        frames.push_back(frame);
        at = frame.end;
    }
    if (frames.size() < 2) frames.clear();
    return frames;
}

unsigned decompressorsFor(unsigned threads)
{
    // A zstd decompressor makes text some four times as fast as a thread
    // loads it, and each one more costs its window and the text it makes
    // ahead: two, where there are threads to load what they make.
    return threads >= 4 ? 2 : 1;
}

void loadStream(const StreakInput& in, const StreamPlan& plan, ParseState& state,
                const std::function<void(const char* line, const char* lineEnd)>& onHeader)
{
    const std::vector<FileSpan> frames =
        in.compression == Compression::zstd ? pzstdFrames(in) : std::vector<FileSpan>();
    const size_t parts = std::max<size_t>(frames.size(), 1);
    const unsigned threads = std::max(plan.threads, 1u);
    const unsigned pumps =
        frames.empty() ? 1
                       : static_cast<unsigned>(std::min<size_t>(
                             parts, plan.decompressors > 0 ? plan.decompressors : decompressorsFor(threads)));
    ChunkQueue queue;
    // A decompressor may start on the next frame before the load is done
    // with the chunks of the one before.
    openChunkQueue(queue, parts, plan.chunkBytes, WAITING_CHUNKS, AHEAD_CHUNKS * std::max(pumps - 1, 1u));

    // The parts go to the pumps in order, each to the first that is free.
    std::atomic<size_t> nextPart{0};
    auto pumpParts = [&] {
        Decoder decoder;
        for (size_t part; (part = nextPart++) < parts;) {
            PumpSource source;
            source.in = &in;
            if (!frames.empty()) {
                source.offset = frames[part].begin;
                source.end = frames[part].end;
            } else if (in.regular) {
                source.end = in.size;
            }
            try {
                pumpIntoChunks(in.compression, source, decoder, queue, part, plan.readProgress);
            } catch (const LoadStopped&) {
                return;
            } catch (...) {
                // The load stops there: no part after it is needed.
                endPart(queue, part, std::current_exception());
                return;
            }
        }
    };
    PumpThreads running{&queue, {}};
    try {
        for (unsigned i = 0; i < pumps; ++i) running.threads.emplace_back(pumpParts);
    } catch (const std::system_error&) {
        // No more threads: those there are do the work, but there must be one.
        if (running.threads.empty()) throw std::bad_alloc();
    }

    JoinedChunks text;
    text.queue = &queue;
    std::string header;
    gatherHeaderLine(text, header);
    onHeader(header.data(), header.data() + header.size());

    LoadPlan load;
    load.threads = threads > pumps ? threads - pumps : 1;
    // A text is about a chunk long: cut so that every thread gets a few
    // pieces of it, as they free up.
    const uint64_t share = plan.chunkBytes / (4 * load.threads);
    load.pieceBytes = std::min(std::clamp(share, MIN_LOAD_PIECE_BYTES, LOAD_PIECE_BYTES),
                               std::max<uint64_t>(plan.loadPieceBytes, 1));
    load.blockBytes = plan.chunkBytes;
    load.valueColumn = plan.valueColumn;
    load.progress = plan.loadProgress;
    loadTexts([&](TextToLoad& next) { return nextWholeLines(text, next); }, state, load, storeFrames());
}
