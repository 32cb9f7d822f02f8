// The load of a stream: the pumps' threads, the chunks joined into whole
// lines, the pipeline fed with them.
#include "data/stream_load.h"

#include <lzma.h>
#include <zstd.h>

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

// Chunks of later frames of a file of several zstd frames that each
// decompressor beyond the first may make before the load comes to them.
// They are held in memory: more of them buy speed with memory.  One, of
// frames of some megabytes as pzstd writes them, lets two decompressors
// make text a third faster than one, about as fast as the load takes it.
constexpr size_t AHEAD_CHUNKS = 1;

// The text in flight, in the chunks that the load holds and those that wait
// for it: while a thread the system has paused holds a text, the others go
// on with the texts after it, and the decompressor fills the chunks that
// wait, until they run out.  Fewer than four chunks and the decompressor
// waits for the load even on a quiet machine; on a busy one, where a
// paused thread holds its text for a slice of some milliseconds, it needs
// text for that long: a share of the text, as far as the file tells how
// much it holds, and at most so many bytes, of which a quarter wait.
constexpr size_t CHUNKS_IN_FLIGHT_AT_LEAST = 4;
constexpr uint64_t IN_FLIGHT_SHARE = 8;
constexpr uint64_t IN_FLIGHT_AT_MOST = uint64_t{32} << 20;
constexpr size_t WAITING_SHARE = 4;

// The frames of the texts are placed in regions of at least so many bytes,
// room the system gives as it is touched, and the threads that have nothing
// else to do have it give the pages up to so many bytes ahead of their use,
// a large page's worth at a time.  Without that the threads that fill a
// text's frames, which lie within a page table or two, would fault in the
// same few pages at once, each waiting for the others' faults (a fifth of
// the load's processor time went so).
constexpr size_t POOL_REGION_BYTES = size_t{256} << 20;
constexpr size_t FAULT_AHEAD_BYTES = size_t{4} << 20;
// xz files of several blocks are decoded on as many threads as the load
// has, as xz -T0 decodes them, each holding a block's text and its window
// (of the usual block of 24 MB and window of 8 MB, some 33 MB a thread):
// within an eighth of the memory the system has, and never more than
// 512 MB, which is enough for fifteen such threads.
constexpr uint64_t XZ_THREADS_MEMORY_AT_MOST = uint64_t{512} << 20;
constexpr uint64_t XZ_THREADS_MEMORY_SHARE = 8;
// The index of an xz file's last stream is read to tell whether it holds
// one block when it is no larger than this.
constexpr uint64_t XZ_INDEX_READ_AT_MOST = uint64_t{1} << 16;

// The longest head of a zstd frame, which tells what it decodes to.
constexpr size_t ZSTD_FRAME_HEAD_AT_MOST = 18;

// Chunks made spare while the pumps make the first text, before the load's
// threads run, which make them later.
constexpr size_t SPARE_CHUNKS_FIRST = 2;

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

// The next chunk, waiting for it or not.
ChunkCame nextChunkOf(JoinedChunks& t, TextChunk& chunk, bool wait)
{
    if (t.holdsFirst) {
        t.holdsFirst = false;
        chunk = std::move(t.first);
        return ChunkCame::chunk;
    }
    if (t.ended) return ChunkCame::over;
    const ChunkCame came = wait ? (nextChunk(*t.queue, chunk) ? ChunkCame::chunk : ChunkCame::over)
                                : nextChunkIfThere(*t.queue, chunk);
    if (came == ChunkCame::over) t.ended = true;
    return came;
}

// Gathers the header line, however long, into header; the chunk that ends
// it is held for the first text, from the line after it on.
void gatherHeaderLine(JoinedChunks& t, std::string& header)
{
    TextChunk chunk;
    while (nextChunkOf(t, chunk, true) == ChunkCame::chunk) {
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

// The next text to load, if it has come: the whole lines of a chunk.
TextCame nextWholeLines(JoinedChunks& t, TextToLoad& text)
{
    TextChunk chunk;
    for (ChunkCame came; (came = nextChunkOf(t, chunk, false)) != ChunkCame::over;) {
        if (came == ChunkCame::notYet) return TextCame::notYet;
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
        return TextCame::given;
    }
    // A last line without its LF.
    if (t.partial.empty()) return TextCame::over;
    TextChunk last;
    last.capacity = last.length = t.partial.size();
    last.bytes.reset(new char[last.capacity]);
    std::memcpy(last.bytes.get(), t.partial.data(), last.length);
    t.partial.clear();
    asTextToLoad(t, std::move(last), last.length, true, text);
    return TextCame::given;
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

namespace {

// The blocks that the index of the last stream of the regular xz file in
// lists, and the bytes they decode to; 0 blocks when it cannot be read.
uint64_t xzLastIndex(const StreakInput& in, uint64_t* textBytes)
{
    if (!in.regular || in.size < XZ_FOOTER_BYTES) return 0;
    unsigned char footer[XZ_FOOTER_BYTES];
    try {
        if (readAt(in, in.size - sizeof footer, reinterpret_cast<char*>(footer), sizeof footer) < sizeof footer)
            return 0;
        const uint64_t indexBytes = xzIndexBytes(footer);
        // An index of a few blocks is a few dozen bytes; one of millions is
        // no single block.
        if (indexBytes == 0 || indexBytes > in.size - sizeof footer || indexBytes > XZ_INDEX_READ_AT_MOST) return 0;
        std::vector<unsigned char> index(static_cast<size_t>(indexBytes));
        if (readAt(in, in.size - sizeof footer - indexBytes, reinterpret_cast<char*>(index.data()), index.size()) <
            index.size())
            return 0;
        return xzIndexBlocks(index.data(), index.size(), textBytes);
    } catch (const ReadFailure&) {
        return 0;  // the reading proper tells of it
    }
}

}  // namespace

bool xzOfOneBlock(const StreakInput& in)
{
    return xzLastIndex(in, nullptr) == 1;
}

uint64_t knownTextBytes(const StreakInput& in, const std::vector<FileSpan>& frames)
{
    if (!in.regular) return 0;
    if (in.compression == Compression::none) return in.size;
    if (in.compression == Compression::xz) {
        // Of the last stream: of a file of several, a part of the text.
        uint64_t bytes = 0;
        return xzLastIndex(in, &bytes) > 0 ? bytes : 0;
    }
    if (in.compression != Compression::zstd) return 0;
    // The first frame's head tells what it decodes to, when its maker
    // wrote it; pzstd's frames are of one size but the last.
    char head[ZSTD_FRAME_HEAD_AT_MOST];
    const uint64_t at = frames.empty() ? 0 : frames.front().begin;
    size_t n = 0;
    try {
        n = readAt(in, at, head, static_cast<size_t>(std::min<uint64_t>(sizeof head, in.size - std::min(at, in.size))));
    } catch (const ReadFailure&) {
        return 0;
    }
    const unsigned long long frame = ZSTD_getFrameContentSize(head, n);
    if (frame == ZSTD_CONTENTSIZE_UNKNOWN || frame == ZSTD_CONTENTSIZE_ERROR) return 0;
    return static_cast<uint64_t>(frame) * std::max<uint64_t>(frames.size(), 1);
}

ChunksInFlight chunksInFlight(uint64_t textBytes, size_t chunkBytes)
{
    const uint64_t bytes = std::min(textBytes / IN_FLIGHT_SHARE, IN_FLIGHT_AT_MOST);
    const size_t chunks =
        std::max<size_t>(CHUNKS_IN_FLIGHT_AT_LEAST, static_cast<size_t>(bytes / std::max<size_t>(chunkBytes, 1)));
    ChunksInFlight c;
    c.waiting = std::max<size_t>(chunks / WAITING_SHARE, 1);
    c.held = chunks - c.waiting;
    return c;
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
    const ChunksInFlight inFlight = chunksInFlight(knownTextBytes(in, frames), plan.chunkBytes);
    const unsigned pumps =
        frames.empty() ? 1
                       : static_cast<unsigned>(std::min<size_t>(
                             parts, plan.decompressors > 0 ? plan.decompressors : decompressorsFor(threads)));
    // Bumped by the pumps at each chunk they hand on, for the load's threads
    // that found no text to take.
    WakeSignal arrivals;
    ChunkQueue queue;
    // A decompressor may start on the next frame before the load is done
    // with the chunks of the one before.
    openChunkQueue(queue, parts, plan.chunkBytes, inFlight.waiting, AHEAD_CHUNKS * std::max(pumps - 1, 1u));
    // One of the load's threads is woken: it takes the text and wakes the
    // others for its pieces, off the pumps' threads.
    queue.whenHandedOn = [&arrivals] { arrivals.bump(false); };

    XzThreads xz;
    if (in.compression == Compression::xz && threads > 1 && !xzOfOneBlock(in)) {
        const uint64_t memory = lzma_physmem();
        xz.threads = threads;
        xz.memory = memory == 0 ? XZ_THREADS_MEMORY_AT_MOST / XZ_THREADS_MEMORY_SHARE
                                : std::min(XZ_THREADS_MEMORY_AT_MOST, memory / XZ_THREADS_MEMORY_SHARE);
    }

    // The bytes the pumps have read, of a regular file, for the room faulted
    // in ahead.
    std::atomic<uint64_t> compressedRead{0};
    const std::function<void(uint64_t)> readProgress = [&](uint64_t bytes) {
        compressedRead += bytes;
        if (plan.readProgress) plan.readProgress(bytes);
    };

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
                pumpIntoChunks(in.compression, source, decoder, queue, part, readProgress, xz);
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

    // While the pumps make the first text, the chunks they need next.
    for (size_t i = 0; i < SPARE_CHUNKS_FIRST; ++i) makeSpareChunk(queue, inFlight.held);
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
    load.poolRegion = POOL_REGION_BYTES;

    load.faultAhead = [&in, &compressedRead] {
        // Of a regular file, no more than the rest of the file is likely to
        // need, as far as its part read so far tells: the pages faulted in
        // ahead at the end would count to the memory the load takes.
        const uint64_t read = compressedRead;
        if (!in.regular || read == 0) return FAULT_AHEAD_BYTES;
        if (read >= in.size) return size_t{0};
        const double rest = static_cast<double>(in.size - read) / static_cast<double>(read);
        return std::min(FAULT_AHEAD_BYTES, static_cast<size_t>(static_cast<double>(pointRoomTakenSoFar().offset) * rest));
    };
    load.whenIdle = [&queue, held = inFlight.held] { return makeSpareChunk(queue, held); };
    load.textsHeld = inFlight.held;
    load.arrivals = &arrivals;
    // Only where one decompressor on one thread is slower than the load
    // (gzip, xz of one block): there the load waits for it, and its threads
    // yield it their share of a busy machine.  Where it is as fast as the
    // load or faster (zstd, xz on several threads, a pipe) the load's own
    // work is what is waited for: its threads yielding took longer beside
    // busy programs (1.1 to 1.25 times as long for zstd) and no less on an
    // idle machine.
    load.yieldToProducer =
        in.compression == Compression::gzip || (in.compression == Compression::xz && xz.threads <= 1);
    loadTexts([&](TextToLoad& next) { return nextWholeLines(text, next); }, state, load, storeFrames());
    if (plan.leftovers != nullptr) {
        const std::lock_guard<std::mutex> hold(queue.guard);
        *plan.leftovers = std::make_shared<std::vector<TextChunk>>(std::move(queue.recycled));
    }
}
