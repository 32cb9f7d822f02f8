// The compressed formats' magic bytes, names, reasons of damage and the head
// of a pzstd frame.
#include "data/compression_formats.h"

#include <lzma.h>

#include <cstring>

namespace {

const unsigned char GZIP_MAGIC[] = {GZIP_MEMBER_START, 0x8B};
// The closing zero byte belongs to the magic, so it is compared by length and not as a string.
const unsigned char XZ_MAGIC[] = {XZ_STREAM_START, '7', 'z', 'X', 'Z', 0x00};
// Compared with a little-endian read: in the file the bytes stand as 28 B5 2F FD.
constexpr uint32_t ZSTD_FRAME_MAGIC = 0xFD2FB528;
constexpr uint32_t ZSTD_SKIPPABLE_MAGIC = 0x184D2A50;  // the low four bits are free
// Clears the free bits before comparing: 0x184D2A5E becomes 0x184D2A50.
constexpr uint32_t ZSTD_SKIPPABLE_MASK = 0xFFFFFFF0;

// Why the data of each format cannot be read, Latin-1 (0xE4 is the a with
// umlaut, 0xFC the u).
struct Reasons {
    const char* truncated;
    const char* corrupt;
    const char* trailing;
    const char* unsupported;
};

// The strings stand in the order of the fields of Reasons. The literal is split after \xE4 because
// the d that follows is a hex digit and would be read into the escape.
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

const char* reasonOf(const Reasons& reasons, Damage damage)
{
    switch (damage) {
    case Damage::truncated: return reasons.truncated;
    case Damage::corrupt: return reasons.corrupt;
    case Damage::trailing: return reasons.trailing;
    case Damage::unsupported: return reasons.unsupported;
    }
    // Reached only by a value that is none of the enumerators.
    return reasons.corrupt;
}

// Puts the number together byte by byte, so neither p's alignment nor the machine's byte order
// matters. Widening before the shift keeps the top byte out of an int's sign bit.
uint32_t littleEndian32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool startsWith(const char* bytes, size_t length, const unsigned char* magic, size_t magicLength)
{
    // The length is tested first, so memcmp does not read past a short file's bytes.
    return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
}

}  // namespace

Compression compressionOf(const char* bytes, size_t length)
{
    if (startsWith(bytes, length, GZIP_MAGIC, sizeof GZIP_MAGIC)) return Compression::gzip;
    if (startsWith(bytes, length, XZ_MAGIC, sizeof XZ_MAGIC)) return Compression::xz;
    if (length >= 4) {
        const uint32_t magic = littleEndian32(reinterpret_cast<const unsigned char*>(bytes));
        // A pzstd file starts with a skippable frame, so that magic counts as zstd too.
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

// reason points to a string literal, so it stays valid however far the exception travels.
DamagedData damagedData(Compression compression, Damage damage)
{
    switch (compression) {
    case Compression::gzip: return {reasonOf(GZIP_REASONS, damage)};
    case Compression::zstd: return {reasonOf(ZSTD_REASONS, damage)};
    case Compression::xz: return {reasonOf(XZ_REASONS, damage)};
    case Compression::none: break;
    }
    return {""};
}

// Reads 16 bytes from head. With at = 1000 and a compressed size of 500 the frame is [1012, 1512),
// and the next head would start at 1512. On false, frame is untouched.
bool pzstdFrameAt(const unsigned char* head, uint64_t at, FileSpan& frame)
{
    if ((littleEndian32(head) & ZSTD_SKIPPABLE_MASK) != ZSTD_SKIPPABLE_MAGIC || littleEndian32(head + 4) != 4 ||
        littleEndian32(head + 12) != ZSTD_FRAME_MAGIC)
        return false;
    frame.begin = at + 12;
    frame.end = frame.begin + littleEndian32(head + 8);
    return true;
}

uint64_t xzIndexBytes(const unsigned char* footer)
{
    lzma_stream_flags flags;
    if (lzma_stream_footer_decode(&flags, footer) != LZMA_OK) return 0;
    // The index starts this many bytes before the footer: for a footer at 5000 and a size of 32,
    // at 4968. A valid size is at least 4, so 0 is free to mean failure.
    return flags.backward_size;
}

uint64_t xzIndexBlocks(const unsigned char* index, size_t bytes, uint64_t* textBytes)
{
    lzma_index* i = nullptr;
    uint64_t memory = UINT64_MAX;
    size_t at = 0;
    // Takes the index with no memory limit. On failure i stays null, with nothing to free, and
    // textBytes is not written. An index that lists no blocks also gives 0, but sets textBytes.
    if (lzma_index_buffer_decode(&i, &memory, nullptr, index, &at, bytes) != LZMA_OK) return 0;
    const uint64_t blocks = lzma_index_block_count(i);
    if (textBytes != nullptr) *textBytes = lzma_index_uncompressed_size(i);
    lzma_index_end(i, nullptr);
    return blocks;
}
