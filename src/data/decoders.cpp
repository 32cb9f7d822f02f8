// The gzip, zstd and xz decoders, one step at a time over the caller's
// buffers.
#include "data/decoders.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>


#include <algorithm>
#include <cstdint>
#include <new>

// What each format's decoder keeps between steps.
struct DecoderState {
    Compression format = Compression::none;

    // gzip: zlib's stream, once made.
    z_stream gzip{};
    bool gzipMade = false;
    // zstd: the library's context.
    ZSTD_DCtx* zstd = nullptr;
    size_t pending = 1;       // from the latest call: 0 when a frame has just ended
    bool frameEnded = false;  // a frame has ended before
    // xz: liblzma's stream, and on how many threads it decodes.
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xzStarting = true;  // a stream begins: the decoder is made ready for it first
    XzThreads xzThreads;

    // gzip and xz: a member or stream has ended, and the zeros after it
    // are being passed over.
    bool afterEnd = false;
    uint64_t zeros = 0;

    ~DecoderState()
    {
        if (gzipMade) inflateEnd(&gzip);
        ZSTD_freeDCtx(zstd);
        lzma_end(&xz);
    }
};

namespace {

void tookIn(DecodeBuffers& b, size_t n)
{
    b.in += n;
    b.inLeft -= n;
}

void wroteOut(DecodeBuffers& b, size_t n)
{
    b.out += n;
    b.outLeft -= n;
}

// Passes over the zeros at the start of b.in, counting them.  True when a
// byte that is not zero follows, false when b.in is taken.
bool passZeros(DecoderState& s, DecodeBuffers& b)
{
    const unsigned char* p = b.in;
    const unsigned char* end = p + b.inLeft;
    while (p < end && *p == 0) ++p;
    s.zeros += static_cast<uint64_t>(p - b.in);
    tookIn(b, static_cast<size_t>(p - b.in));
    return b.inLeft > 0;
}

// ---- gzip ----

bool gunzipStep(DecoderState& s, DecodeBuffers& b, bool inEnds)
{
    if (s.afterEnd) {
        // A member has ended.  Others may follow, as pigz -i and bgzip write
        // them; zeros up to the end are no data to gzip, and neither to us.
        // Whatever else comes after zeros, or in place of a member, gzip
        // ignores with a warning: it may be a member whose start was
        // damaged, so reading stops there with the reason.
        if (!passZeros(s, b)) return inEnds;
        if (s.zeros > 0 || *b.in != GZIP_MEMBER_START) throw damagedData(Compression::gzip, Damage::trailing);
        if (inflateReset(&s.gzip) != Z_OK) throw damagedData(Compression::gzip, Damage::corrupt);
        s.afterEnd = false;
        return false;
    }
    // At the end of the input, zlib still writes what it holds.
    const bool more = b.inLeft > 0;
    z_stream& z = s.gzip;
    z.next_in = const_cast<Bytef*>(more ? b.in : nullptr);
    z.avail_in = more ? static_cast<uInt>(std::min<size_t>(b.inLeft, UINT32_MAX)) : 0;
    z.next_out = reinterpret_cast<Bytef*>(b.out);
    z.avail_out = static_cast<uInt>(std::min<size_t>(b.outLeft, UINT32_MAX));
    const uInt inBefore = z.avail_in;
    const uInt outBefore = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    if (more) tookIn(b, inBefore - z.avail_in);
    wroteOut(b, outBefore - z.avail_out);
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) throw damagedData(Compression::gzip, Damage::corrupt);
    if (r == Z_STREAM_END) {
        s.afterEnd = true;
        s.zeros = 0;
        return false;
    }
    // Nothing more comes out: the data end early, or, with bytes left,
    // zlib cannot go on with them.
    if (z.avail_out == outBefore && z.avail_in == inBefore)
        throw damagedData(Compression::gzip, more ? Damage::corrupt : Damage::truncated);
    return false;
}

// ---- zstd ----

DamagedData zstdDamage(size_t code, bool frameEnded)
{
    switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_memory_allocation: throw std::bad_alloc();
    case ZSTD_error_prefix_unknown:
        return damagedData(Compression::zstd, frameEnded ? Damage::trailing : Damage::corrupt);
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_frameParameter_windowTooLarge:
    case ZSTD_error_dictionary_wrong:
    case ZSTD_error_version_unsupported: return damagedData(Compression::zstd, Damage::unsupported);
    default: return damagedData(Compression::zstd, Damage::corrupt);
    }
}

// The library reads frames one after another, and skippable frames among
// them, by itself.  It writes the text straight into the caller's room: a
// copy of its own from a small buffer there (which the decoder did before,
// with stores past the caches) cost the thread that all others wait for a
// sixth of its time, and gained nothing measurable in the others' reading.
bool unzstdStep(DecoderState& s, DecodeBuffers& b)
{
    const bool more = b.inLeft > 0;
    if (!more && s.pending == 0) return true;
    ZSTD_inBuffer in{b.in, b.inLeft, 0};
    ZSTD_outBuffer o{b.out, b.outLeft, 0};
    const size_t r = ZSTD_decompressStream(s.zstd, &o, &in);
    if (ZSTD_isError(r)) throw zstdDamage(r, s.frameEnded);
    tookIn(b, in.pos);
    wroteOut(b, o.pos);
    s.pending = r;
    if (r == 0) s.frameEnded = true;
    // At the end of the input the decoder still flushes what it holds;
    // when it gives nothing more, a frame lacks its end.
    if (!more && o.pos == 0) {
        if (s.pending != 0) throw damagedData(Compression::zstd, Damage::truncated);
        return true;
    }
    return false;
}

// ---- xz ----

DamagedData lzmaDamage(lzma_ret r)
{
    switch (r) {
    case LZMA_MEM_ERROR: throw std::bad_alloc();
    case LZMA_OPTIONS_ERROR: return damagedData(Compression::xz, Damage::unsupported);
    case LZMA_BUF_ERROR: return damagedData(Compression::xz, Damage::truncated);
    default: return damagedData(Compression::xz, Damage::corrupt);
    }
}

bool unxzStep(DecoderState& s, DecodeBuffers& b, bool inEnds)
{
    if (s.afterEnd) {
        // Streams may follow, padded with zeros four at a time, as xz -dc
        // reads them.
        const bool follows = passZeros(s, b);
        if (!follows && !inEnds) return false;
        if (s.zeros % 4 != 0 || (follows && *b.in != XZ_STREAM_START)) throw damagedData(Compression::xz, Damage::trailing);
        if (!follows) return true;
        s.afterEnd = false;
        s.xzStarting = true;
        return false;
    }
    if (s.xzStarting) {
        // One stream; those that follow are looked for above.  Without
        // LZMA_CONCATENATED the multi-threaded decoder ends where the
        // stream does, as the other one does.
        lzma_ret r;
        if (s.xzThreads.threads > 1) {
            lzma_mt mt{};
            mt.threads = s.xzThreads.threads;
            mt.memlimit_threading = s.xzThreads.memory;
            mt.memlimit_stop = UINT64_MAX;
            r = lzma_stream_decoder_mt(&s.xz, &mt);
        } else {
            r = lzma_stream_decoder(&s.xz, UINT64_MAX, 0);
        }
        if (r != LZMA_OK) throw lzmaDamage(r);
        s.xzStarting = false;
    }
    const bool more = b.inLeft > 0;
    s.xz.next_in = b.in;
    s.xz.avail_in = b.inLeft;
    s.xz.next_out = reinterpret_cast<uint8_t*>(b.out);
    s.xz.avail_out = b.outLeft;
    const size_t outBefore = s.xz.avail_out;
    const lzma_ret r = lzma_code(&s.xz, more ? LZMA_RUN : LZMA_FINISH);
    tookIn(b, b.inLeft - s.xz.avail_in);
    wroteOut(b, outBefore - s.xz.avail_out);
    if (r == LZMA_STREAM_END) {
        s.afterEnd = true;
        s.zeros = 0;
    } else if (r != LZMA_OK) {
        throw lzmaDamage(r);
    }
    return false;
}

}  // namespace

Decoder::Decoder() : state(std::make_unique<DecoderState>()) {}

Decoder::~Decoder() = default;

void startDecoding(Decoder& decoder, Compression format, const XzThreads& xz)
{
    DecoderState& s = *decoder.state;
    s.format = format;
    s.xzThreads = xz;
    s.afterEnd = false;
    s.zeros = 0;
    switch (format) {
    case Compression::gzip:
        if (!s.gzipMade) {
            if (inflateInit2(&s.gzip, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
            s.gzipMade = true;
        } else if (inflateReset(&s.gzip) != Z_OK) {
            throw std::bad_alloc();
        }
        break;
    case Compression::zstd:
        if (s.zstd == nullptr) {
            s.zstd = ZSTD_createDCtx();
            if (s.zstd == nullptr) throw std::bad_alloc();
        }
        ZSTD_DCtx_reset(s.zstd, ZSTD_reset_session_and_parameters);
        // Frames made with a window larger than the default limit (zstd
        // --long) are read too; their window is what they need.
        ZSTD_DCtx_setParameter(s.zstd, ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
        s.pending = 1;
        s.frameEnded = false;
        break;
    case Compression::xz:
        s.xzStarting = true;
        break;
    case Compression::none:
        break;
    }
}

bool decodeStep(Decoder& decoder, DecodeBuffers& b, bool inEnds)
{
    DecoderState& s = *decoder.state;
    switch (s.format) {
    case Compression::gzip: return gunzipStep(s, b, inEnds);
    case Compression::zstd: return unzstdStep(s, b);
    case Compression::xz: return unxzStep(s, b, inEnds);
    case Compression::none: break;
    }
    return true;
}
