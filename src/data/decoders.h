// The decoders of the compressed formats, shaped as zlib, libzstd and
// liblzma shape their own stream APIs: each call is one step over buffers
// the caller owns, taking compressed bytes from one and writing text into
// the other.  A decoder reads no file, waits for no pipe, fills no queue and
// reports no progress: the pump (decode_pump.h) does all of that, for every
// format alike.
//
// The data end where gzip -dc, zstd -dc and xz -dc end them: after the last
// of any number of gzip members, zstd frames or xz streams, with the zeros
// after gzip members, and between and after xz streams four at a time,
// passed over as padding.  Any other bytes after the data are damage, since
// they may be a member whose start was damaged.  liblzma's own loop over
// concatenated streams (LZMA_CONCATENATED) is not used: it reports such
// bytes as corrupt or cut data, and padding of a length that is no multiple
// of four as corrupt, so that the message that other bytes follow the data
// would be lost; the streams are looked for here instead, as xz -dc does.
#pragma once

#include <cstddef>
#include <memory>

#include "data/compression_formats.h"

// The buffers of one step: [in, in + inLeft) are the compressed bytes not
// yet taken, [out, out + outLeft) the room for text.  A step moves both on
// past what it took and wrote.
struct DecodeBuffers {
    const unsigned char* in = nullptr;
    size_t inLeft = 0;
    char* out = nullptr;
    size_t outLeft = 0;
};

struct DecoderState;

// One decoder, for any of the formats.  It keeps its libraries' contexts,
// and their windows, from one start to the next: a thread that decodes
// several parts of a file would otherwise pay for their first touch anew
// for each.
struct Decoder {
    std::unique_ptr<DecoderState> state;
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// How an xz stream of several blocks may be decoded: its blocks side by
// side on up to threads threads, as xz -T0 decodes them (liblzma's
// multi-threaded decoder, each thread holding a block's text and its
// window), within memory bytes for them (fewer threads where that is too
// little, and one, as with threads 1, where even one block's is).  A
// stream of one block, or one whose blocks do not give their sizes, is
// decoded on the caller's thread alone whatever this says.
struct XzThreads {
    unsigned threads = 1;
    uint64_t memory = 0;
};

// Makes the decoder ready for data of the format (not none) from their
// start.  Throws std::bad_alloc.
void startDecoding(Decoder& decoder, Compression format, const XzThreads& xz = XzThreads());

// One step: takes compressed bytes from b.in and writes text into b.out,
// which must have room.  inEnds: no compressed bytes come after those in
// b.in; while it is false, b.in holds bytes.  True once the data have ended
// and all their text is written; until then the caller calls again, with
// more bytes once b.in is taken and with more room once b.out is full.
// Throws DamagedData and std::bad_alloc.
bool decodeStep(Decoder& decoder, DecodeBuffers& b, bool inEnds);
