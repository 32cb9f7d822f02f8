#include "data/streamed_reading.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "data/frame_store.h"
#include "data/load_progress.h"

namespace {

// Pieces that wait for the load beside those it loads, while the
// decompressor fills the next: one, which lets it go on while the load
// works through a piece; every piece more costs its memory.
constexpr size_t WAITING_PIECES = 1;
// Pieces of later frames of a file of several zstd frames that each
// decompressor beyond the first may make before the load comes to them.
// They are held in memory: more of them buy speed with memory.  One, of
// frames of some megabytes as pzstd writes them, lets two decompressors
// make text a third faster than one, about as fast as the load takes it.
constexpr size_t AHEAD_PIECES = 1;

// The load cuts a part into pieces of at most, and unless told otherwise at
// least, so many bytes: smaller ones cost more to hand out than they gain.
constexpr uint64_t LOAD_PIECE_BYTES = uint64_t{256} << 10;
constexpr uint64_t MIN_LOAD_PIECE_BYTES = uint64_t{16} << 10;

// The text as the load takes it: each piece up to its last LF, the line
// that it cuts joined to the piece after, in front of its bytes.
struct TextParts {
    PieceQueue* queue = nullptr;
    TextPiece first;  // held: the first piece, its bytes from the line after the header on
    bool holdsFirst = false;
    bool ended = false;   // the queue has given its last piece
    std::string partial;  // the start of a line whose LF is still to come
};

bool takePiece(TextParts& t, TextPiece& piece)
{
    if (t.holdsFirst) {
        t.holdsFirst = false;
        piece = std::move(t.first);
        return true;
    }
    if (t.ended) return false;
    if (!takeNextPiece(*t.queue, piece)) t.ended = true;
    return !t.ended;
}

// Gathers the header line, however long, into header; the piece that ends
// it is held for the first text, from the line after it on.
void gatherHeader(TextParts& t, std::string& header)
{
    TextPiece piece;
    while (takePiece(t, piece)) {
        const char* bytes = piece.bytes.get();
        const size_t length = piece.length - piece.begin;
        const char* lf = static_cast<const char*>(std::memchr(bytes + piece.begin, '\n', length));
        if (lf == nullptr) {
            header.append(bytes + piece.begin, length);
            giveBack(*t.queue, std::move(piece));
            continue;
        }
        header.append(bytes + piece.begin, lf);
        piece.begin = static_cast<size_t>(lf + 1 - bytes);
        t.first = std::move(piece);
        t.holdsFirst = true;
        return;
    }
}

// The line that the piece before cut goes in front of the piece's bytes:
// into its room before them, or with them into a larger piece.
void putPartialInFront(TextParts& t, TextPiece& piece)
{
    const size_t n = t.partial.size();
    if (n <= piece.begin) {
        piece.begin -= n;
        std::memcpy(piece.bytes.get() + piece.begin, t.partial.data(), n);
    } else {
        const size_t length = piece.length - piece.begin;
        TextPiece larger;
        larger.capacity = n + length;
        larger.bytes.reset(new char[larger.capacity]);
        std::memcpy(larger.bytes.get(), t.partial.data(), n);
        std::memcpy(larger.bytes.get() + n, piece.bytes.get() + piece.begin, length);
        larger.length = larger.capacity;
        giveBack(*t.queue, std::move(piece));
        piece = std::move(larger);
    }
    t.partial.clear();
}

// The piece as a text to load, [piece.begin, end), held until the load is
// done with it and then given back to be filled again.
void handOut(TextParts& t, TextPiece piece, size_t end, bool last, TextToLoad& text)
{
    PieceQueue* queue = t.queue;
    auto held = std::shared_ptr<TextPiece>(new TextPiece(std::move(piece)), [queue](TextPiece* p) {
        giveBack(*queue, std::move(*p));
        delete p;
    });
    text.source = TextSource{nullptr, held->bytes.get() + held->begin, end - held->begin};
    text.start = 0;
    text.last = last;
    text.keep = std::move(held);
}

bool takeText(TextParts& t, TextToLoad& text)
{
    TextPiece piece;
    while (takePiece(t, piece)) {
        const char* bytes = piece.bytes.get() + piece.begin;
        const size_t length = piece.length - piece.begin;
        const void* lf = memrchr(bytes, '\n', length);
        if (lf == nullptr) {
            // A line longer than the piece.
            t.partial.append(bytes, length);
            giveBack(*t.queue, std::move(piece));
            continue;
        }
        const size_t lineEnds = static_cast<size_t>(static_cast<const char*>(lf) + 1 - bytes);
        const size_t before = t.partial.size();
        putPartialInFront(t, piece);
        const size_t end = piece.begin + before + lineEnds;
        t.partial.assign(piece.bytes.get() + end, piece.length - end);
        handOut(t, std::move(piece), end, false, text);
        return true;
    }
    // A last line without its LF.
    if (t.partial.empty()) return false;
    TextPiece last;
    last.capacity = last.length = t.partial.size();
    last.bytes.reset(new char[last.capacity]);
    std::memcpy(last.bytes.get(), t.partial.data(), last.length);
    t.partial.clear();
    handOut(t, std::move(last), last.length, true, text);
    return true;
}

// The producers: threads that read or decompress the parts of the text
// into the queue, and are stopped and joined whatever happens.
struct Producers {
    PieceQueue* queue;
    std::vector<std::thread> threads;
    ~Producers()
    {
        stopPieceQueue(*queue);
        for (std::thread& t : threads) t.join();
    }
};

}  // namespace

unsigned decompressorsFor(unsigned threads)
{
    // A zstd decompressor makes text some four times as fast as a thread
    // loads it, and each one more costs its window and the text it makes
    // ahead: two, where there are threads to load what they make.
    return threads >= 4 ? 2 : 1;
}

void readStreamed(const StreakInput& in, Compression compression, const std::string& first,
                  const StreamedReading& how, ReadingState& state,
                  const std::function<void(const char* line, const char* lineEnd)>& onHeader)
{
    const std::vector<FileSpan> frames = compression == Compression::zstd ? pzstdFrames(in) : std::vector<FileSpan>();
    const size_t parts = std::max<size_t>(frames.size(), 1);
    const unsigned threads = std::max(how.threads, 1u);
    const unsigned producers =
        frames.empty() ? 1
                       : static_cast<unsigned>(std::min<size_t>(
                             parts, how.decompressors > 0 ? how.decompressors : decompressorsFor(threads)));
    PieceQueue queue;
    // A decompressor may start on the next frame before the load is done
    // with the pieces of the one before.
    openPieceQueue(queue, parts, how.pieceBytes, WAITING_PIECES, AHEAD_PIECES * std::max(producers - 1, 1u));
    if (compression == Compression::none) progressBegin(how.diagnostics, 0, how.progressAfter);
    else progressBeginCompressed(how.diagnostics, in.regular ? in.size : 0, how.progressAfter);

    // The parts go to the producers in order, each to the first that is free.
    std::atomic<size_t> nextProduced{0};
    auto produce = [&] {
        Decoders decoders;
        for (size_t part; (part = nextProduced++) < parts;) {
            CompressedBytes bytes;
            bytes.in = &in;
            bytes.queue = &queue;
            if (!frames.empty()) {
                bytes.offset = frames[part].begin;
                bytes.end = frames[part].end;
            } else if (in.regular) {
                bytes.end = in.size;
            } else {
                bytes.read = first;
            }
            try {
                decompressInto(compression, bytes, queue, part, decoders);
            } catch (const LoadStopped&) {
                return;
            } catch (...) {
                // The load stops there: no part after it is needed.
                endPart(queue, part, std::current_exception());
                return;
            }
        }
    };
    Producers running{&queue, {}};
    try {
        for (unsigned i = 0; i < producers; ++i) running.threads.emplace_back(produce);
    } catch (const std::system_error&) {
        // No more threads: those there are do the work, but there must be one.
        if (running.threads.empty()) throw std::bad_alloc();
    }

    TextParts text;
    text.queue = &queue;
    std::string header;
    gatherHeader(text, header);
    onHeader(header.data(), header.data() + header.size());

    LoadPlan plan;
    plan.threads = threads > producers ? threads - producers : 1;
    // A text is about a piece long: cut so that every thread gets a few
    // pieces of it, as they free up.
    const uint64_t share = how.pieceBytes / (4 * plan.threads);
    plan.pieceBytes = std::min(std::clamp(share, MIN_LOAD_PIECE_BYTES, LOAD_PIECE_BYTES),
                               std::max<uint64_t>(how.loadPieceBytes, 1));
    plan.blockBytes = how.pieceBytes;
    plan.valueColumn = how.valueColumn;
    loadTexts([&](TextToLoad& next) { return takeText(text, next); }, state, plan, storeFrames());
}
