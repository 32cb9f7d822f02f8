// The parts of xz and pzstd files: listed from the xz index and pzstd's
// frame heads, decompressed one by one with liblzma's block decoder and
// libzstd, and kept for the frames that come next.
#include "data/compressed_parts.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "data/decoders.h"
#include "data/stream_load.h"

namespace {

// The bytes read at once from a file while its parts are listed or decompressed.
constexpr size_t READ_BYTES = size_t{1} << 20;

// Builds the DamagedData with the format's German reason and throws it. As it never returns, code
// after a failed check may rely on the condition having held.
[[noreturn]] void damaged(Compression c, Damage d)
{
    throw damagedData(c, d);
}

// Frees liblzma's memory on every way out, also when a read or a check throws. A copy would free
// the same state twice.
struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&s); }
};

// liblzma's file info decoder reads the footers and indexes, asking for seeks as it goes, and
// joins the indexes of all streams into one. No block is decompressed for the list.
std::vector<CompressedPart> xzBlocks(const StreakInput& in)
{
    LzmaStream info;
    lzma_index* index = nullptr;
    // in.size tells the decoder where the last footer ends; UINT64_MAX sets no memory limit. index
    // is set only at LZMA_STREAM_END, so the throws in the loop leave none to free.
    if (lzma_file_info_decoder(&info.s, &index, UINT64_MAX, in.size) != LZMA_OK) throw std::bad_alloc();
    std::vector<char> bytes(READ_BYTES);
    uint64_t at = 0;
    for (;;) {
        if (info.s.avail_in == 0) {
            const size_t got = readAt(in, at, bytes.data(), bytes.size());
            info.s.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
            info.s.avail_in = got;
            at += got;
        }
        // No input after the refill means that the file has ended. LZMA_FINISH then makes a
        // decoder that still wants bytes return LZMA_BUF_ERROR, which counts as truncated.
        const lzma_ret r = lzma_code(&info.s, info.s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        if (r == LZMA_STREAM_END) break;
        if (r == LZMA_SEEK_NEEDED) {
            at = info.s.seek_pos;
            // The bytes left in the buffer belong to the old place; dropping them makes the next
            // turn read at seek_pos.
            info.s.avail_in = 0;
            continue;
        }
        if (r == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (r != LZMA_OK) damaged(Compression::xz, r == LZMA_BUF_ERROR ? Damage::truncated : Damage::corrupt);
    }
    std::vector<CompressedPart> parts;
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index);
    // The iterator returns true when no block is left. Blocks without text are passed over, so
    // text offsets strictly increase, which the search in textOfParts relies on.
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_NONEMPTY_BLOCK)) {
        CompressedPart p;
        p.fileOffset = iter.block.compressed_file_offset;
        // total_size covers the block's header, data, padding and check, so fileOffset + fileBytes
        // is where the block ends.
        p.fileBytes = iter.block.total_size;
        p.textOffset = iter.block.uncompressed_file_offset;
        p.textBytes = iter.block.uncompressed_size;
        // A block does not name its kind of check; only its stream does, and joined streams may
        // differ.
        p.check = static_cast<uint32_t>(iter.stream.flags->check);
        parts.push_back(p);
    }
    lzma_index_end(index, nullptr);
    return parts;
}

void decompressXzBlock(const StreakInput& in, const CompressedPart& part, std::string& text)
{
    uint8_t size = 0;
    if (readAt(in, part.fileOffset, reinterpret_cast<char*>(&size), 1) != 1) damaged(Compression::xz, Damage::truncated);
    // The first byte codes the header's length as (byte + 1) * 4: a byte of 2 means 12 bytes.
    std::vector<uint8_t> header(lzma_block_header_size_decode(size));
    if (header.size() > part.fileBytes ||
        readAt(in, part.fileOffset, reinterpret_cast<char*>(header.data()), header.size()) != header.size())
        damaged(Compression::xz, Damage::truncated);
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    // Must be set before the header is decoded, since liblzma needs the check's size to work out
    // the block's sizes.
    block.check = static_cast<lzma_check>(part.check);
    block.filters = filters;
    block.header_size = static_cast<uint32_t>(header.size());
    if (lzma_block_header_decode(&block, nullptr, header.data()) != LZMA_OK) damaged(Compression::xz, Damage::corrupt);
    // Decoding the header allocated the options with malloc, as no allocator was given.
    // LZMA_VLI_UNKNOWN ends the list, which is why filters has one element more than
    // LZMA_FILTERS_MAX.
    struct FiltersFreed {
        lzma_filter* f;
        ~FiltersFreed()
        {
            for (int i = 0; f[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(f[i].options);
        }
    } freed{filters};
    // The index says how much text the block gives; more or less is damage.
    if (block.uncompressed_size == LZMA_VLI_UNKNOWN) block.uncompressed_size = part.textBytes;
    if (block.uncompressed_size != part.textBytes) damaged(Compression::xz, Damage::corrupt);
    LzmaStream decoder;
    if (lzma_block_decoder(&decoder.s, &block) != LZMA_OK) damaged(Compression::xz, Damage::unsupported);
    text.resize(static_cast<size_t>(part.textBytes));
    decoder.s.next_out = reinterpret_cast<uint8_t*>(text.data());
    // The whole output room is given once. When it is full the loop still goes on, because the
    // padding and the check have yet to be read.
    decoder.s.avail_out = text.size();
    std::vector<char> bytes(static_cast<size_t>(std::min<uint64_t>(READ_BYTES, part.fileBytes)));
    // The header is already decoded, so input starts behind it: a block at 12 with a 12-byte
    // header and 1000 bytes in all is read from 24 to 1012.
    uint64_t at = part.fileOffset + header.size();
    const uint64_t end = part.fileOffset + part.fileBytes;
    for (;;) {
        if (decoder.s.avail_in == 0 && at < end) {
            const size_t got = readAt(in, at, bytes.data(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - at)));
            if (got == 0) damaged(Compression::xz, Damage::truncated);
            decoder.s.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
            decoder.s.avail_in = got;
            at += got;
        }
        const lzma_ret r = lzma_code(&decoder.s, at < end || decoder.s.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        if (r == LZMA_STREAM_END) break;
        if (r == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (r != LZMA_OK) damaged(Compression::xz, r == LZMA_BUF_ERROR ? Damage::truncated : Damage::corrupt);
    }
    // text had its full size before decoding, so only total_out tells how much was really written.
    if (decoder.s.total_out != part.textBytes) damaged(Compression::xz, Damage::corrupt);
}

void decompressZstdFrame(const StreakInput& in, const CompressedPart& part, std::string& text)
{
    Decoder decoder;
    startDecoding(decoder, Compression::zstd);
    std::vector<char> bytes(static_cast<size_t>(std::min<uint64_t>(READ_BYTES, part.fileBytes)));
    text.clear();
    // Without a known size the buffer starts at 1 MiB. It must not start empty, or the doubling
    // below would stay at 0.
    text.resize(part.textBytes > 0 ? static_cast<size_t>(part.textBytes) : size_t{1} << 20);
    size_t written = 0;
    uint64_t at = part.fileOffset;
    const uint64_t end = part.fileOffset + part.fileBytes;
    DecodeBuffers b;
    for (bool done = false; !done;) {
        if (b.inLeft == 0 && at < end) {
            const size_t got = readAt(in, at, bytes.data(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - at)));
            if (got == 0) damaged(Compression::zstd, Damage::truncated);
            b.in = reinterpret_cast<const unsigned char*>(bytes.data());
            b.inLeft = got;
            at += got;
        }
        // Also gives room to a frame that exceeds its listed size: listed as 100 but giving 130,
        // it grows to 200 and then fails the length check at the end.
        if (written == text.size()) text.resize(2 * text.size());
        // Set anew each turn, because a resize may move the text.
        b.out = text.data() + written;
        b.outLeft = text.size() - written;
        const size_t room = b.outLeft;
        done = decodeStep(decoder, b, at == end);
        written += room - b.outLeft;
    }
    text.resize(written);
    if (part.textBytes > 0 && written != part.textBytes) damaged(Compression::zstd, Damage::corrupt);
}

std::vector<CompressedPart> pzstdParts(const StreakInput& in, bool* textKnown)
{
    std::vector<CompressedPart> parts;
    bool known = true;
    uint64_t text = 0;
    for (const FileSpan& frame : pzstdFrames(in)) {
        CompressedPart p;
        p.fileOffset = frame.begin;
        p.fileBytes = frame.end - frame.begin;
        unsigned char head[18];  // the longest frame header
        const size_t got = readAt(in, frame.begin, reinterpret_cast<char*>(head),
                                  static_cast<size_t>(std::min<uint64_t>(sizeof head, p.fileBytes)));
        const unsigned long long size = ZSTD_getFrameContentSize(head, got);
        if (size == ZSTD_CONTENTSIZE_ERROR) damaged(Compression::zstd, Damage::corrupt);
        if (size == ZSTD_CONTENTSIZE_UNKNOWN) known = false;
        p.textOffset = text;
        // Behind a frame of unknown size no text offset can be told. The sums made here are then
        // void, and the loop below sets every part's text place to 0; the file places stay usable.
        p.textBytes = known ? size : 0;
        text += p.textBytes;
        parts.push_back(p);
    }
    if (!known)
        for (CompressedPart& p : parts) p.textOffset = p.textBytes = 0;
    if (textKnown != nullptr) *textKnown = known;
    return parts;
}

// The parts decompressed latest, one for each thread that asked.
std::mutex keptMutex;
// Guarded by keptMutex. Entries are found by fileOffset alone, so they hold for one file only,
// until forgetDecompressedParts. text is null while its thread decompresses another part.
struct KeptPart {
    std::thread::id thread;
    uint64_t fileOffset = 0;
    std::shared_ptr<const std::string> text;
};
std::vector<KeptPart> kept;

std::shared_ptr<const std::string> partText(const StreakInput& in, const CompressedPart& part)
{
    const std::thread::id me = std::this_thread::get_id();
    {
        const std::lock_guard<std::mutex> hold(keptMutex);
        // Any thread's text will do. The test of k.text matters because a released entry keeps its
        // old fileOffset.
        for (const KeptPart& k : kept)
            if (k.fileOffset == part.fileOffset && k.text) return k.text;
    }
    {
        // The part this thread kept is let go before the next is decompressed,
        // so that a thread holds one part's text, not two.
        const std::lock_guard<std::mutex> hold(keptMutex);
        for (KeptPart& k : kept)
            if (k.thread == me) k.text.reset();
    }
    auto text = std::make_shared<std::string>();
    // Runs without the lock, so threads decompress side by side; two that miss the same part both
    // do the work. If it throws, this thread keeps nothing.
    decompressPart(in, part, *text);
    const std::lock_guard<std::mutex> hold(keptMutex);
    // Searched again, since other threads may have added entries or cleared the list while the
    // lock was off.
    auto mine = std::find_if(kept.begin(), kept.end(), [&](const KeptPart& k) { return k.thread == me; });
    if (mine == kept.end()) {
        kept.push_back({me, part.fileOffset, text});
    } else {
        mine->fileOffset = part.fileOffset;
        mine->text = text;
    }
    return text;
}

}  // namespace

std::vector<CompressedPart> compressedParts(const StreakInput& in, bool* textKnown)
{
    // Set before the early return; only pzstdParts can turn it false.
    if (textKnown != nullptr) *textKnown = true;
    std::vector<CompressedPart> parts;
    if (!in.regular) return parts;
    if (in.compression == Compression::xz) parts = xzBlocks(in);
    else if (in.compression == Compression::zstd) parts = pzstdParts(in, textKnown);
    if (parts.size() < 2) parts.clear();
    return parts;
}

// Whatever is not xz is taken for zstd, so the caller must pass a part that compressedParts listed
// for this file.
void decompressPart(const StreakInput& in, const CompressedPart& part, std::string& text)
{
    if (in.compression == Compression::xz) decompressXzBlock(in, part, text);
    else decompressZstdFrame(in, part, text);
}

// The result holds whole parts, so it may begin before from and end after to. With parts of 100
// bytes at 0, 100 and 200, the range [150, 250) gives origin 100 and 200 bytes.
CompressedText textOfParts(const StreakInput& in, const std::vector<CompressedPart>& parts, uint64_t from, uint64_t to)
{
    // The parts that hold [from, to): the last one starting at or before from, on.
    auto first = std::upper_bound(parts.begin(), parts.end(), from,
                                  [](uint64_t offset, const CompressedPart& p) { return offset < p.textOffset; });
    // upper_bound finds the first part that starts after from; the one before it holds from. For
    // from = 100 it finds 200 and steps back to 100.
    if (first != parts.begin()) --first;
    CompressedText t;
    // Only an empty list gets here; bytes is then null.
    if (first == parts.end()) return t;
    t.origin = first->textOffset;
    auto last = first;
    while (last + 1 != parts.end() && (last + 1)->textOffset < to) ++last;
    // A single part is shared with the kept text, not copied.
    if (first == last) {
        t.bytes = partText(in, *first);
        return t;
    }
    auto joined = std::make_shared<std::string>();
    joined->reserve(static_cast<size_t>(last->textOffset + last->textBytes - first->textOffset));
    // Each call replaces this thread's kept part, so the last one stays for the frames that
    // follow.
    for (auto p = first; p <= last; ++p) *joined += *partText(in, *p);
    t.bytes = std::move(joined);
    return t;
}

// Texts already handed out live on through their shared_ptr.
void forgetDecompressedParts()
{
    const std::lock_guard<std::mutex> hold(keptMutex);
    kept.clear();
}
