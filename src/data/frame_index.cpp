// The index pass over a text on worker threads, and the reading of one
// indexed frame.
#include "data/frame_index.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "data/worker_threads.h"

namespace {

// Pieces indexed ahead of the oldest one not yet settled, at most: enough
// that no thread waits for a slow piece, few enough to hold little memory.
constexpr size_t PIECES_AHEAD_PER_THREAD = 8;

// A text to index and what holds its bytes.
struct HeldText {
    TextSource source;
    std::shared_ptr<const void> keep;
};

struct PieceSlot {
    IndexedPiece piece;
    bool first = false;       // the text's first piece
    bool afterBlank = false;  // for the first: the line before the text is blank
    std::shared_ptr<const HeldText> text;
    bool done = false;
};

// What the threads share, under mutex: the pieces from the oldest not yet
// settled on, each handed out once.
struct Indexing {
    std::mutex mutex;
    std::condition_variable piecesCame;  // for the threads: pieces to index, or the end
    std::condition_variable pieceDone;   // for the calling thread
    std::deque<std::unique_ptr<PieceSlot>> slots;
    size_t base = 0;    // the sequence number of slots.front()
    size_t handed = 0;  // the next piece to hand out, by sequence number
    bool ended = false;
    bool failed = false;
};

// True when the last line of bytes [start, end) of the text (whole lines)
// is blank, so that a blank line right after them is a frame separator.
bool lastLineBlank(const TextSource& s, uint64_t start, uint64_t end)
{
    if (end == start) return false;
    char tail[3] = {0, 0, 0};
    const uint64_t from = end - std::min<uint64_t>(3, end - start);
    const size_t n = static_cast<size_t>(end - from);
    if (s.file != nullptr) {
        if (readAt(*s.file, from, tail, n) != n) throw ReadFailure{FILE_CHANGED};
    } else {
        std::copy(s.bytes + (from - s.origin), s.bytes + (end - s.origin), tail);
    }
    // The bytes before the text's end, the last one at n - 1; a line starts
    // at the text's start.
    auto at = [&](uint64_t offset) { return tail[offset - from]; };
    auto lineStartsAt = [&](uint64_t offset) { return offset == start || at(offset - 1) == '\n'; };
    if (at(end - 1) != '\n') return false;
    if (lineStartsAt(end - 1)) return true;
    return end - 2 >= start && at(end - 2) == '\r' && lineStartsAt(end - 2);
}

void indexSlot(PieceSlot& slot, TextWindow& w, const IndexPlan& plan, std::vector<char>& copy)
{
    if (w.source != &slot.text->source) w = windowOn(slot.text->source, plan.blockBytes);
    IndexedPiece& piece = slot.piece;
    willRead(slot.text->source, piece.cut, piece.nextCut - piece.cut);
    indexPiece(w, piece, slot.first, slot.afterBlank, plan.rules, copy);
    if (plan.progress) plan.progress(piece.nextCut - piece.cut);
}

// Takes a piece to index under the lock, or null when there is none now.
PieceSlot* takePiece(Indexing& x)
{
    if (x.handed >= x.base + x.slots.size()) return nullptr;
    return x.slots[x.handed++ - x.base].get();
}

void markDone(Indexing& x, PieceSlot& slot)
{
    const std::lock_guard<std::mutex> hold(x.mutex);
    slot.done = true;
    x.pieceDone.notify_one();
}

// Another thread's part: pieces as they come, until the end.
void indexUntilTheEnd(Indexing& x, const IndexPlan& plan)
{
    TextWindow w;
    std::vector<char> copy;
    for (;;) {
        PieceSlot* slot;
        {
            std::unique_lock<std::mutex> hold(x.mutex);
            x.piecesCame.wait(hold, [&] { return x.failed || x.ended || x.handed < x.base + x.slots.size(); });
            if (x.failed) return;
            slot = takePiece(x);
            if (slot == nullptr) return;  // ended, nothing left
        }
        indexSlot(*slot, w, plan, copy);
        markDone(x, *slot);
    }
}

}  // namespace

uint64_t FrameIndex::points() const
{
    uint64_t n = 0;
    for (const IndexedFrame& f : state.frames) n += f.points;
    return n;
}

uint64_t FrameIndex::largestFramePoints() const
{
    uint64_t n = 0;
    for (const IndexedFrame& f : state.frames) n = std::max(n, f.points);
    return n;
}

void indexTexts(const TextToIndex& nextText, IndexState& state, const IndexPlan& plan)
{
    Indexing x;
    const unsigned threads = std::max(plan.threads, 1u);
    const size_t ahead = PIECES_AHEAD_PER_THREAD * threads;
    auto stopAll = [&] {
        const std::lock_guard<std::mutex> hold(x.mutex);
        x.failed = true;
        x.piecesCame.notify_all();
        x.pieceDone.notify_all();
    };
    runOnThreads(threads, [&](unsigned slotNo, const std::atomic<bool>&) {
        try {
            if (slotNo != 0) {
                indexUntilTheEnd(x, plan);
                return;
            }
            TextWindow w;          // for the pieces this thread indexes
            TextWindow inherited;  // for the inherited positions of settled pieces
            std::vector<char> copy;
            // The text being cut, and its pieces still to cut.
            std::shared_ptr<const HeldText> text;
            std::vector<IndexedPiece> uncut;
            size_t nextUncut = 0;
            bool afterBlank = state.parse.streaks.afterBlank;  // at the start of the next text
            bool textAfterBlank = false;                       // and of the one being cut
            bool textsEnded = false;
            std::vector<IndexedPiece> settling;
            std::vector<std::shared_ptr<const HeldText>> settlingTexts;  // what holds their bytes
            for (;;) {
                // Pieces to cut, while the window has room for them.
                if (nextUncut == uncut.size() && !textsEnded) {
                    TextToLoad t;
                    if (!nextText(t)) {
                        textsEnded = true;
                    } else {
                        textsEnded = t.last;
                        text = std::make_shared<const HeldText>(HeldText{t.source, t.keep});
                        uncut.clear();
                        nextUncut = 0;
                        for (const CountedPiece& cut : cutIntoPieces(t.start, t.source.end, plan.pieceBytes)) {
                            IndexedPiece piece;
                            piece.text = &text->source;
                            piece.cut = cut.cut;
                            piece.nextCut = cut.nextCut;
                            uncut.push_back(std::move(piece));
                        }
                        textAfterBlank = afterBlank;
                        afterBlank = lastLineBlank(t.source, t.start, t.source.end) ||
                                     (t.start == t.source.end && textAfterBlank);
                    }
                }
                PieceSlot* mine = nullptr;
                {
                    std::unique_lock<std::mutex> hold(x.mutex);
                    bool added = false;
                    while (nextUncut < uncut.size() && x.slots.size() < ahead) {
                        auto slot = std::make_unique<PieceSlot>();
                        slot->first = nextUncut == 0;
                        slot->afterBlank = slot->first && textAfterBlank;
                        slot->piece = std::move(uncut[nextUncut++]);
                        slot->text = text;
                        x.slots.push_back(std::move(slot));
                        added = true;
                    }
                    if (added) x.piecesCame.notify_all();
                    while (!x.slots.empty() && x.slots.front()->done) {
                        settling.push_back(std::move(x.slots.front()->piece));
                        settlingTexts.push_back(x.slots.front()->text);
                        x.slots.pop_front();
                        ++x.base;
                    }
                    if (settling.empty()) {
                        const bool allCut = textsEnded && nextUncut == uncut.size();
                        if (allCut && x.slots.empty()) break;
                        mine = takePiece(x);
                        if (mine == nullptr && (allCut || x.slots.size() >= ahead))
                            x.pieceDone.wait(hold, [&] { return x.failed || x.slots.front()->done; });
                        if (x.failed) return;
                    }
                }
                if (mine != nullptr) {
                    indexSlot(*mine, w, plan, copy);
                    markDone(x, *mine);
                }
                if (!settling.empty()) {
                    settleIndexedPieces(settling, settling.size(), state);
                    for (const IndexedPiece& piece : settling) {
                        if (piece.positionsInherited == 0) continue;
                        if (inherited.source != piece.text) inherited = windowOn(*piece.text, plan.blockBytes);
                        countInheritedPositions(inherited, piece, plan.rules, state.vessel, copy);
                    }
                    settling.clear();
                    settlingTexts.clear();
                }
            }
            const std::lock_guard<std::mutex> hold(x.mutex);
            x.ended = true;
            x.piecesCame.notify_all();
        } catch (...) {
            stopAll();
            throw;
        }
    });
}

FrameIndex indexRegularFile(const StreakInput& in, uint64_t end, const IndexPlan& plan,
                            const std::function<void(const StreakHeader&)>& onHeader)
{
    FrameIndex index;
    const HeaderLine header = readHeaderLine(in, end);
    index.header = header.header;
    if (onHeader) onHeader(index.header);
    index.textStart = header.next;
    index.textEnd = end;
    index.valueColumn = plan.rules.valueColumn;
    index.state = indexStartingAt(header.next);
    const TextSource source{&in, nullptr, end};
    bool given = false;
    IndexPlan one = plan;
    one.threads = static_cast<unsigned>(
        std::min<uint64_t>(std::max(plan.threads, 1u), pieceCount(header.next, end, plan.pieceBytes)));
    indexTexts(
        [&](TextToLoad& text) {
            if (given) return false;
            given = true;
            text.source = source;
            text.start = header.next;
            text.last = true;
            return true;
        },
        index.state, one);
    return index;
}

namespace {

// The parts of a compressed file decompressed ahead, on threads of their
// own, and handed out in order.
class PartsAhead {
public:
    PartsAhead(const StreakInput& in, const std::vector<CompressedPart>& parts, unsigned decoders)
        : in_(in), parts_(parts), texts_(parts.size()), failures_(parts.size())
    {
        ahead_ = std::max<size_t>(decoders, 1) + 1;
        for (unsigned t = 0; t < std::max(decoders, 1u); ++t) threads_.emplace_back([this] { decode(); });
    }
    ~PartsAhead()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // The text of part k, once decompressed; parts are taken in order.
    std::shared_ptr<std::string> take(size_t k)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return texts_[k] != nullptr || failures_[k] != nullptr; });
        if (failures_[k]) std::rethrow_exception(failures_[k]);
        taken_ = k + 1;
        changed_.notify_all();
        return std::move(texts_[k]);
    }

private:
    void decode()
    {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [&] { return stopping_ || next_ >= parts_.size() || next_ < taken_ + ahead_; });
                if (stopping_ || next_ >= parts_.size()) return;
                k = next_++;
            }
            auto text = std::make_shared<std::string>();
            std::exception_ptr failure;
            try {
                decompressPart(in_, parts_[k], *text);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> hold(mutex_);
            if (failure) failures_[k] = failure;
            else texts_[k] = std::move(text);
            changed_.notify_all();
        }
    }

    const StreakInput& in_;
    const std::vector<CompressedPart>& parts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<std::string>> texts_;
    std::vector<std::exception_ptr> failures_;
    size_t next_ = 0, taken_ = 0, ahead_ = 2;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

FrameIndex indexCompressedFile(const StreakInput& in, std::vector<CompressedPart> parts, const IndexPlan& plan,
                               const std::function<void(const StreakHeader&)>& onHeader)
{
    FrameIndex index;
    index.valueColumn = plan.rules.valueColumn;
    const unsigned threads = std::max(plan.threads, 1u);
    // A decoder makes text slower than the threads index it (xz much
    // slower): a few of them side by side, the rest of the threads index.
    PartsAhead ahead(in, parts, std::max(1u, threads / 3));
    uint64_t textAt = 0;  // the text's offset of the next part's first byte
    size_t next = 0;      // the next part to take
    // The text taken and not yet handed on, from the text's offset origin:
    // the start of a line that a part's end cut, or more.
    auto pending = std::make_shared<std::string>();
    uint64_t origin = 0;
    auto takePart = [&] {
        std::shared_ptr<std::string> part = ahead.take(next);
        CompressedPart& p = parts[next++];
        p.textOffset = textAt;
        p.textBytes = part->size();
        textAt += part->size();
        if (plan.progress) plan.progress(part->size());
        *pending += *part;
    };
    // The header: the text's first line, however many parts it takes.
    while (next < parts.size() && pending->find('\n') == std::string::npos) takePart();
    const size_t lf = pending->find('\n');
    const size_t lineEnd = lf == std::string::npos ? pending->size() : lf;
    const size_t headerEnd = lineEnd > 0 && (*pending)[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    index.header = scanHeader(pending->data(), pending->data() + headerEnd);
    index.textStart = lf == std::string::npos ? pending->size() : lf + 1;
    if (onHeader) onHeader(index.header);
    index.state = indexStartingAt(index.textStart);
    uint64_t start = index.textStart;
    bool handedAll = false;
    indexTexts(
        [&](TextToLoad& text) {
            if (handedAll) return false;
            // Whole lines, of at least a part, unless the text ends.
            while (next < parts.size() && (pending->size() - (start - origin) < parts[next - 1].textBytes ||
                                           pending->rfind('\n') == std::string::npos))
                takePart();
            const bool last = next == parts.size();
            size_t whole = pending->size();
            if (!last) whole = pending->rfind('\n') + 1;
            text.source.file = nullptr;
            text.source.bytes = pending->data();
            text.source.origin = origin;
            text.source.end = origin + whole;
            text.start = start;
            text.last = last;
            text.keep = pending;
            handedAll = last;
            // The rest of the line cut goes first into the next text.
            auto rest = std::make_shared<std::string>(pending->substr(whole));
            origin += whole;
            start = origin;
            pending = std::move(rest);
            return true;
        },
        index.state, plan);
    index.textEnd = textAt;
    index.parts = std::move(parts);
    return index;
}

void readIndexedFrame(const TextSource& source, const FrameIndex& index, size_t f, unsigned threads,
                      OwnFrames& frames)
{
    const IndexedFrame& entry = index.state.frames.at(f);
    TextSource text = source;
    text.end = index.frameEnd(f);
    ParseState state;
    state.streaks.afterBlank = f > 0;  // a frame begins after a separator, frame 0 after the header
    state.nextLine = entry.firstLine;
    std::copy(entry.numbers, entry.numbers + 4, state.numbers);
    LoadPlan plan;
    plan.threads = threads;
    plan.pieceBytes = FRAME_PIECE_BYTES;
    plan.blockBytes = size_t{128} << 10;
    plan.valueColumn = index.valueColumn;
    // Several readers may read at once; each frame's room is its own.
    plan.pooled = false;
    frames = OwnFrames();
    frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
    loadText(text, entry.start, state, plan, frames.arrays());
    // A frame's text ends with the separator that begins the next.
    const size_t framesRead = f + 1 < index.state.frames.size() ? 2 : 1;
    if (frames.streakNo.size() != framesRead || frames.streakNo[0].size() != entry.points ||
        (framesRead == 2 && !frames.streakNo[1].empty()))
        throw ReadFailure{FILE_CHANGED};
    frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
}
