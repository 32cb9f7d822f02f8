#include "data/compressed_input.h"

#include <fcntl.h>
#include <lzma.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "data/load_progress.h"

namespace {

// Why the data of each format cannot be read, Latin-1 (0xE4 is the a with
// umlaut, 0xFC the u).
struct Reasons {
    const char* truncated;    // the data end before their end
    const char* corrupt;      // they do not decode, or their check sum differs
    const char* trailing;     // after their end come bytes of another kind
    const char* unsupported;  // they are well-formed but need what is not built in
};

const Reasons GZIP_REASONS{
    "die gzip-Daten sind abgeschnitten",
    "die gzip-Daten sind besch\xE4" "digt",
    "hinter den gzip-Daten stehen Bytes, die keine gzip-Daten sind",
    "die gzip-Daten brauchen ein Verfahren, das hier nicht unterst\xFCtzt wird",
};
const Reasons ZSTD_REASONS{
    "die zstd-Daten sind abgeschnitten",
    "die zstd-Daten sind besch\xE4" "digt",
    "hinter den zstd-Daten stehen Bytes, die keine zstd-Daten sind",
    "die zstd-Daten brauchen ein Verfahren, das hier nicht unterst\xFCtzt wird",
};
const Reasons XZ_REASONS{
    "die xz-Daten sind abgeschnitten",
    "die xz-Daten sind besch\xE4" "digt",
    "hinter den xz-Daten stehen Bytes, die keine xz-Daten sind",
    "die xz-Daten brauchen ein Verfahren, das hier nicht unterst\xFCtzt wird",
};

const unsigned char GZIP_MAGIC[] = {0x1F, 0x8B};
const unsigned char XZ_MAGIC[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint32_t ZSTD_FRAME_MAGIC = 0xFD2FB528;
constexpr uint32_t ZSTD_SKIPPABLE_MAGIC = 0x184D2A50;  // the low four bits are free
constexpr uint32_t ZSTD_SKIPPABLE_MASK = 0xFFFFFFF0;

uint32_t littleEndian32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool startsWith(const char* bytes, size_t length, const unsigned char* magic, size_t magicLength)
{
    return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
}

// Returns once the stream has bytes or has ended; throws LoadStopped when
// the load stops first, which a writer that keeps a pipe open and silent
// must not hold up.
void waitForBytes(const CompressedBytes& bytes)
{
    constexpr int LOOK_MS = 100;  // between two looks at whether the load stopped
    for (;;) {
        if (bytes.queue != nullptr && bytes.queue->stopping) throw LoadStopped();
        pollfd p{bytes.in->fd, POLLIN, 0};
        const int n = ::poll(&p, 1, bytes.queue != nullptr ? LOOK_MS : -1);
        if (n > 0 || (n < 0 && errno != EINTR)) return;  // a failure shows in the read
    }
}

// Up to length compressed bytes into to; 0 at their end.
size_t readCompressed(CompressedBytes& bytes, char* to, size_t length)
{
    size_t n = 0;
    if (bytes.taken < bytes.read.size()) {
        n = std::min(length, bytes.read.size() - bytes.taken);
        std::memcpy(to, bytes.read.data() + bytes.taken, n);
        bytes.taken += n;
    } else if (bytes.in->regular) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, bytes.end - bytes.offset));
        n = readAt(*bytes.in, bytes.offset, to, wanted);
        if (n < wanted) throw ReadFailure{FILE_CHANGED};  // shorter than when it was opened
        bytes.offset += n;
    } else {
        waitForBytes(bytes);
        n = readSome(*bytes.in, to, length);
    }
    progressRead(n);
    return n;
}

// The compressed bytes through a buffer of a block: [next, next + left)
// are those not yet decompressed.
struct InputBlock {
    CompressedBytes* bytes;
    std::vector<unsigned char> block;
    const unsigned char* next = nullptr;
    size_t left = 0;
    bool ended = false;  // no more bytes beyond those left

    explicit InputBlock(CompressedBytes& b) : bytes(&b), block(std::max<size_t>(b.blockBytes, 1)) {}

    // When none are left, reads the next block; false at the end.
    bool fill()
    {
        if (left > 0) return true;
        if (ended) return false;
        left = readCompressed(*bytes, reinterpret_cast<char*>(block.data()), block.size());
        next = block.data();
        ended = left == 0;
        return !ended;
    }
    void consume(size_t n)
    {
        next += n;
        left -= n;
    }
};

// The piece being filled, handed on when full.
struct PieceOut {
    PieceQueue* queue;
    size_t part;
    TextPiece piece;

    PieceOut(PieceQueue& q, size_t p) : queue(&q), part(p), piece(takeEmptyPiece(q, p)) {}

    char* room() { return piece.bytes.get() + piece.length; }
    size_t roomLeft() const { return queue->pieceBytes - (piece.length - piece.begin); }
    // n more bytes were written into the room.
    void wrote(size_t n)
    {
        piece.length += n;
        if (piece.length - piece.begin == queue->pieceBytes) {
            handOnPiece(*queue, part, std::move(piece));
            piece = takeEmptyPiece(*queue, part);
        }
    }
    void finish()
    {
        handOnPiece(*queue, part, std::move(piece));
        endPart(*queue, part);
    }
};

// What follows the end of a gzip member or an xz stream.
struct AfterEnd {
    uint64_t zeros = 0;  // zero bytes first: a tape's or a block device's padding
    int next = -1;       // the byte after them, -1 at the end of the data
};

AfterEnd whatFollows(InputBlock& input)
{
    AfterEnd after;
    while (input.fill()) {
        const unsigned char* p = input.next;
        const unsigned char* end = p + input.left;
        while (p < end && *p == 0) ++p;
        after.zeros += static_cast<uint64_t>(p - input.next);
        input.consume(static_cast<size_t>(p - input.next));
        if (input.left > 0) {
            after.next = *input.next;
            break;
        }
    }
    return after;
}

void gunzip(CompressedBytes& bytes, PieceQueue& queue, size_t part)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    struct Ended {
        z_stream* z;
        ~Ended() { inflateEnd(z); }
    } ended{&z};
    InputBlock input(bytes);
    PieceOut out(queue, part);
    for (;;) {
        // At the end of the input, zlib still writes what it holds.
        const bool more = input.fill();
        z.next_in = const_cast<Bytef*>(more ? input.next : nullptr);
        z.avail_in = more ? static_cast<uInt>(input.left) : 0;
        z.next_out = reinterpret_cast<Bytef*>(out.room());
        z.avail_out = static_cast<uInt>(out.roomLeft());
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (more) input.consume(inBefore - z.avail_in);
        out.wrote(outBefore - z.avail_out);
        if (r == Z_MEM_ERROR) throw std::bad_alloc();
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) throw DamagedData{GZIP_REASONS.corrupt};
        if (r != Z_STREAM_END) {
            // Nothing more comes out: the data end early, or, with bytes
            // left, zlib cannot go on with them.
            if (z.avail_out == outBefore && z.avail_in == inBefore)
                throw DamagedData{more ? GZIP_REASONS.corrupt : GZIP_REASONS.truncated};
            continue;
        }
        // A member has ended.  Others may follow, as pigz -i and bgzip write
        // them; zeros up to the end are no data to gzip, and neither to us.
        // Whatever else comes after zeros, or in place of a member, gzip
        // ignores with a warning: it may be a member whose start was
        // damaged, so reading stops there with the reason.
        const AfterEnd after = whatFollows(input);
        if (after.next < 0) break;
        if (after.zeros > 0 || after.next != GZIP_MAGIC[0]) throw DamagedData{GZIP_REASONS.trailing};
        if (inflateReset(&z) != Z_OK) throw DamagedData{GZIP_REASONS.corrupt};
    }
    out.finish();
}

void copyText(CompressedBytes& bytes, PieceQueue& queue, size_t part)
{
    PieceOut out(queue, part);
    while (const size_t n = readCompressed(bytes, out.room(), out.roomLeft())) out.wrote(n);
    out.finish();
}

DamagedData zstdDamage(size_t code, bool frameEnded)
{
    switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_memory_allocation: throw std::bad_alloc();
    case ZSTD_error_prefix_unknown: return {frameEnded ? ZSTD_REASONS.trailing : ZSTD_REASONS.corrupt};
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_frameParameter_windowTooLarge:
    case ZSTD_error_dictionary_wrong:
    case ZSTD_error_version_unsupported: return {ZSTD_REASONS.unsupported};
    default: return {ZSTD_REASONS.corrupt};
    }
}

// Copies n bytes into a piece with stores that pass the processor's caches.
// The zstd decoder writes its text into a small buffer that stays in this
// thread's cache, and this copy takes it on into the piece: there its
// bytes are read by other threads, whose cached lines a decoder writing
// there itself would first have to fetch, on the thread that all others
// wait for.
void copyPastTheCache(char* to, const char* from, size_t n)
{
#if defined(__SSE2__)
    for (; n > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0; --n) *to++ = *from++;
    for (; n >= 64; n -= 64, to += 64, from += 64)
        for (int i = 0; i < 64; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    _mm_sfence();  // before the piece is handed to another thread
#endif
    std::memcpy(to, from, n);
}

// Decompresses the zstd frames of input, to their end, into out.
void unzstdFrames(InputBlock& input, PieceOut& out, Decoders& decoders)
{
    if (decoders.zstd == nullptr) {
        decoders.zstd = ZSTD_createDCtx();
        if (decoders.zstd == nullptr) throw std::bad_alloc();
    }
    ZSTD_DCtx* d = decoders.zstd;
    ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
    // Frames made with a window larger than the default limit (zstd --long)
    // are read too; their window is what they need.
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
    std::vector<char> decoded(ZSTD_DStreamOutSize());  // the text as it comes from the decoder
    size_t pending = 1;       // from the latest call: 0 when a frame has just ended
    bool frameEnded = false;  // a frame has ended before
    for (;;) {
        const bool more = input.fill();
        if (!more && pending == 0) break;
        ZSTD_inBuffer in{input.next, more ? input.left : 0, 0};
        ZSTD_outBuffer o{decoded.data(), std::min(decoded.size(), out.roomLeft()), 0};
        const size_t r = ZSTD_decompressStream(d, &o, &in);
        if (ZSTD_isError(r)) throw zstdDamage(r, frameEnded);
        if (more) input.consume(in.pos);
        copyPastTheCache(out.room(), decoded.data(), o.pos);
        out.wrote(o.pos);
        pending = r;
        if (r == 0) frameEnded = true;
        // At the end of the input the decoder still flushes what it holds;
        // when it gives nothing more, a frame lacks its end.
        if (!more && o.pos == 0) break;
    }
    if (pending != 0) throw DamagedData{ZSTD_REASONS.truncated};
}

void unzstd(CompressedBytes& bytes, PieceQueue& queue, size_t part, Decoders& decoders)
{
    InputBlock input(bytes);
    PieceOut out(queue, part);
    unzstdFrames(input, out, decoders);
    out.finish();
}

DamagedData lzmaDamage(lzma_ret r)
{
    switch (r) {
    case LZMA_MEM_ERROR: throw std::bad_alloc();
    case LZMA_OPTIONS_ERROR: return {XZ_REASONS.unsupported};
    case LZMA_BUF_ERROR: return {XZ_REASONS.truncated};
    default: return {XZ_REASONS.corrupt};
    }
}

void unxz(CompressedBytes& bytes, PieceQueue& queue, size_t part)
{
    lzma_stream s = LZMA_STREAM_INIT;
    struct Ended {
        lzma_stream* s;
        ~Ended() { lzma_end(s); }
    } ended{&s};
    InputBlock input(bytes);
    PieceOut out(queue, part);
    for (;;) {
        // One stream; those that follow are looked for here, as xz -dc does.
        if (const lzma_ret r = lzma_stream_decoder(&s, UINT64_MAX, 0); r != LZMA_OK) throw lzmaDamage(r);
        lzma_ret r = LZMA_OK;
        while (r == LZMA_OK) {
            const bool more = input.fill();
            s.next_in = input.next;
            s.avail_in = more ? input.left : 0;
            s.next_out = reinterpret_cast<uint8_t*>(out.room());
            s.avail_out = out.roomLeft();
            const size_t outBefore = s.avail_out;
            r = lzma_code(&s, more ? LZMA_RUN : LZMA_FINISH);
            if (more) input.consume(input.left - s.avail_in);
            out.wrote(outBefore - s.avail_out);
        }
        if (r != LZMA_STREAM_END) throw lzmaDamage(r);
        // Streams may follow, padded with zeros four at a time, as xz -dc
        // reads them.
        const AfterEnd after = whatFollows(input);
        if (after.zeros % 4 != 0 || (after.next >= 0 && after.next != XZ_MAGIC[0]))
            throw DamagedData{XZ_REASONS.trailing};
        if (after.next < 0) break;
    }
    out.finish();
}

}  // namespace

Compression compressionOf(const char* bytes, size_t length)
{
    if (startsWith(bytes, length, GZIP_MAGIC, sizeof GZIP_MAGIC)) return Compression::gzip;
    if (startsWith(bytes, length, XZ_MAGIC, sizeof XZ_MAGIC)) return Compression::xz;
    if (length >= 4) {
        const uint32_t magic = littleEndian32(reinterpret_cast<const unsigned char*>(bytes));
        if (magic == ZSTD_FRAME_MAGIC || (magic & ZSTD_SKIPPABLE_MASK) == ZSTD_SKIPPABLE_MAGIC) return Compression::zstd;
    }
    return Compression::none;
}

const char* compressionName(Compression compression)
{
    switch (compression) {
    case Compression::gzip: return "gzip";
    case Compression::zstd: return "zstd";
    case Compression::xz: return "xz";
    case Compression::none: break;
    }
    return "";
}

Compression compressionOfFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Compression::none;
    Compression c = Compression::none;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char first[COMPRESSION_MAGIC_BYTES];
        StreakInput in;
        in.fd = fd;
        in.regular = true;
        try {
            c = compressionOf(first, readAt(in, 0, first, sizeof first));
        } catch (const ReadFailure&) {
        }
    }
    ::close(fd);
    return c;
}

std::vector<FileSpan> pzstdFrames(const StreakInput& in)
{
    std::vector<FileSpan> frames;
    if (!in.regular) return frames;
    // Each frame: the skippable frame's magic, its size 4, the frame's
    // compressed size, then the frame's own magic.
    for (uint64_t at = 0; at < in.size;) {
        unsigned char head[16];
        if (in.size - at < sizeof head || readAt(in, at, reinterpret_cast<char*>(head), sizeof head) < sizeof head)
            return {};
        if ((littleEndian32(head) & ZSTD_SKIPPABLE_MASK) != ZSTD_SKIPPABLE_MAGIC || littleEndian32(head + 4) != 4 ||
            littleEndian32(head + 12) != ZSTD_FRAME_MAGIC)
            return {};
        const uint64_t begin = at + 12;
        const uint64_t end = begin + littleEndian32(head + 8);
        if (end > in.size) return {};
        frames.push_back({begin, end});
        at = end;
    }
    if (frames.size() < 2) frames.clear();
    return frames;
}

Decoders::~Decoders()
{
    ZSTD_freeDCtx(zstd);
}

void decompressInto(Compression compression, CompressedBytes& bytes, PieceQueue& queue, size_t part,
                    Decoders& decoders)
{
    switch (compression) {
    case Compression::none: copyText(bytes, queue, part); break;
    case Compression::gzip: gunzip(bytes, queue, part); break;
    case Compression::zstd: unzstd(bytes, queue, part, decoders); break;
    case Compression::xz: unxz(bytes, queue, part); break;
    }
}
