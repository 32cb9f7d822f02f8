/*
 * Walks the nested boxes of an MP4 held in one memory buffer and accepts only an H.264 track whose
 * container and stream agree. readMp4VideoFacts steps over the top-level boxes and loads moov.
 * readVideoTrack descends into the first video track and has readSequenceParameters decode the
 * picture size and pixel format bit by bit, and readComment then fetches the comment. Boxes are
 * offsets into that buffer, so it must outlive them. A doubt at any step returns false up the
 * whole chain, and the facts count only when the result is true.
 */
#include "export/mp4_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A box's content within its parent's bytes.
struct Box {
    uint32_t type = 0;
    size_t at = 0, size = 0;  // the content: after the header, up to the box's end
};

// Takes four letters and their closing zero, the first letter in the highest byte, so "moov" is
// 0x6D6F6F76, the value be32 reads from the file. The step through uint8_t keeps a char above 127
// from spreading its sign over the other bytes.
constexpr uint32_t fourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

uint32_t be32(const unsigned char* p)
{
    // Each byte is widened before its shift: as an int, a first byte of 128 or more would not fit
    // when shifted by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const unsigned char* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// The boxes within bytes[at, at + size); false where one overruns it.
bool childBoxes(const Bytes& bytes, size_t at, size_t size, std::vector<Box>* boxes)
{
    boxes->clear();
    // Callers pass a range that lies within bytes, and nothing here checks that again. Each box
    // found lies within the range, so its content may be passed back in to go a level deeper.
    const size_t end = at + size;
    while (at < end) {
        if (end - at < 8) return false;
        uint64_t length = be32(&bytes[at]);
        size_t header = 8;
        // A length of 1 means that the real length follows the type as 64 bits, which makes the
        // header 16 bytes; a length of 0 means that the box runs to the end of its parent.
        if (length == 1) {
            if (end - at < 16) return false;
            length = uint64_t(be32(&bytes[at + 8])) << 32 | be32(&bytes[at + 12]);
            header = 16;
        } else if (length == 0) {
            length = end - at;
        }
        // A length counts its own header. One shorter than that would make the content size wrap
        // round below zero, and at might stop advancing.
        if (length < header || length > end - at) return false;
        boxes->push_back({be32(&bytes[at + 4]), at + header, size_t(length) - header});
        at += size_t(length);
    }
    return true;
}

// The one child of the given type; false where there is none, or more.
bool onlyChild(const Bytes& bytes, const Box& parent, uint32_t type, Box* found)
{
    // The children are listed before found is written and parent is not read afterwards, so found
    // may point at parent itself, as path does. With several matches found holds the last one
    // although the answer is false.
    std::vector<Box> boxes;
    if (!childBoxes(bytes, parent.at, parent.size, &boxes)) return false;
    int n = 0;
    for (const Box& b : boxes)
        if (b.type == type) {
            *found = b;
            ++n;
        }
    return n == 1;
}

// Descends one type per level and writes found only when every level has exactly one match. The
// box is a copy, so the caller's stays as it was.
bool path(const Bytes& bytes, Box box, std::initializer_list<uint32_t> types, Box* found)
{
    for (uint32_t t : types)
        if (!onlyChild(bytes, box, t, &box)) return false;
    *found = box;
    return true;
}

// The bits of an H.264 parameter set, its emulation prevention bytes taken out.
class BitReader {
public:
    BitReader(const unsigned char* p, size_t n)
    {
        // 00 00 03: the 03 is no data.
        int zeros = 0;
        // The bytes 00 00 03 01 are kept as 00 00 01. The count starts again after a dropped 03,
        // so the next 03 goes only if two more zeros precede it.
        for (size_t i = 0; i < n; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            raw_.push_back(p[i]);
        }
    }
    bool failed() const { return failed_; }
    uint32_t bits(int n)
    {
        // Highest bit first, at most 32 at a time. Reading past the end gives 0 and sets failed_,
        // which is never cleared, so a caller may read a whole run of fields and ask failed() once
        // at the end.
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= raw_.size() * 8) {
                failed_ = true;
                return 0;
            }
            v = v << 1 | ((raw_[at_ / 8] >> (7 - at_ % 8)) & 1u);
            ++at_;
        }
        return v;
    }
    uint32_t ue()
    {
        // An Exp-Golomb number: n zeros, a one, then n more bits, worth 2^n - 1 plus those bits.
        // 00101 has two zeros and the rest 01, so 3 + 1 = 4. The failed_ test ends the loop at the
        // end of the data, where bits gives 0 for ever, and the limit of 31 keeps the shift within
        // 32 bits.
        int zeros = 0;
        while (bits(1) == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + bits(zeros);
    }
    // A signed number takes the same bits as an unsigned one. Its value is dropped, as only the
    // position after it matters.
    void se() { ue(); }

private:
    Bytes raw_;
    // Counted in bits, not bytes: at_ / 8 is the byte and at_ % 8 the place in it from the top.
    size_t at_ = 0;
    bool failed_ = false;
};

// What the sequence parameter set says of the pictures.
struct Pictures {
    int width = 0, height = 0;
    std::string pixels;  // as ffmpeg names the decoder's pixel format
    uint32_t unitsInTick = 0, timeScale = 0;  // the stream's own timing; 0: none
};

// From an avcC box's content; false for anything this does not read surely.
bool readSequenceParameters(const unsigned char* avcc, size_t size, Pictures* p)
{
    // The configuration must be version 1 and hold exactly one sequence parameter set. Its 16-bit
    // length stands at byte 6 and the set itself at byte 8, where the low five bits of the first
    // byte must give type 7.
    if (size < 8 || avcc[0] != 1 || (avcc[5] & 0x1F) != 1) return false;
    const size_t length = be16(avcc + 6);
    if (8 + length > size || length < 2 || (avcc[8] & 0x1F) != 7) return false;
    // Starts behind the set's type byte. From here each field must be read in order even when its
    // value is unused, since one bit too few or too many shifts all that follow.
    BitReader r(avcc + 9, length - 1);
    const uint32_t profile = r.bits(8);
    r.bits(16);  // constraints, level
    r.ue();
    // These values hold for the profiles that leave the fields out: 4:2:0 with 8 bits. The depths
    // are stored as bits beyond 8, so 0 means 8.
    uint32_t chroma = 1, lumaDepth = 0, chromaDepth = 0;
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        chroma = r.ue();
        if (chroma == 3 && r.bits(1) != 0) return false;  // colour planes apart
        lumaDepth = r.ue();
        chromaDepth = r.ue();
        r.bits(1);
        if (r.bits(1) != 0) return false;  // scaling matrices
        break;
    default:
        break;
    }
    if (chroma < 1 || chroma > 3 || lumaDepth != 0 || chromaDepth != 0) return false;
    r.ue();  // log2_max_frame_num_minus4
    const uint32_t orderType = r.ue();
    // The order type decides which fields come next, so each kind has to be stepped over in its
    // own way. The limit on cycle keeps a damaged number from driving the loop billions of times.
    if (orderType == 0) {
        r.ue();
    } else if (orderType == 1) {
        r.bits(1);
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i) r.se();
    } else if (orderType != 2) {
        return false;
    }
    r.ue();
    r.bits(1);
    // Sizes come in blocks of 16 pixels, and the crop takes off the surplus. For 1920 x 1080 in
    // 4:2:0 there are 120 blocks across and 68 units down, 1088 rows; a bottom crop of 4 counts 2
    // rows each, so 1088 - 8 = 1080. Where framesOnly is 0, a height unit and a vertical crop step
    // both count double.
    const uint32_t widthInBlocks = r.ue() + 1, heightInUnits = r.ue() + 1;
    const uint32_t framesOnly = r.bits(1);
    if (framesOnly == 0) r.bits(1);
    r.bits(1);
    uint32_t crop[4] = {0, 0, 0, 0};
    if (r.bits(1) != 0)
        for (uint32_t& c : crop) c = r.ue();
    const uint32_t subWidth = chroma == 3 ? 1 : 2, subHeight = chroma == 1 ? 2 : 1;
    p->width = int(widthInBlocks * 16 - subWidth * (crop[0] + crop[1]));
    p->height = int((2 - framesOnly) * heightInUnits * 16 - subHeight * (2 - framesOnly) * (crop[2] + crop[3]));
    bool fullRange = false;
    if (r.bits(1) != 0) {  // usability information
        // 255 announces an aspect ratio written out as two 16-bit numbers, which are skipped;
        // other codes have nothing behind them.
        if (r.bits(1) != 0 && r.bits(8) == 255) r.bits(32);
        if (r.bits(1) != 0) r.bits(1);
        if (r.bits(1) != 0) {
            r.bits(3);
            fullRange = r.bits(1) != 0;
            if (r.bits(1) != 0) {
                r.bits(16);
                const uint32_t matrix = r.bits(8);
                if (matrix == 0 || matrix == 8) return false;  // RGB or YCgCo: other pixel formats
            }
        }
        if (r.bits(1) != 0) {
            r.ue();
            r.ue();
        }
        if (r.bits(1) != 0) {
            p->unitsInTick = r.bits(32);
            p->timeScale = r.bits(32);
        }
    }
    // One test covers all the reads above, since a failed read leaves its mark.
    if (r.failed() || p->width <= 0 || p->height <= 0) return false;
    p->pixels = std::string(fullRange ? "yuvj" : "yuv") + (chroma == 1 ? "420p" : chroma == 2 ? "422p" : "444p");
    return true;
}

// The value of a comment item: an ilst entry's data box (UTF-8 text).
bool itemText(const Bytes& bytes, const Box& item, std::string* text)
{
    Box data;
    // The data box starts with four bytes of type, where 1 means UTF-8, and four of locale; the
    // text fills the rest without a closing zero.
    if (!onlyChild(bytes, item, fourCC("data"), &data) || data.size < 8 || be32(&bytes[data.at]) != 1) return false;
    text->assign(reinterpret_cast<const char*>(&bytes[data.at + 8]), data.size - 8);
    return true;
}

// The comment in moov's metadata: udta/meta/ilst/©cmt, as ffmpeg writes it.
// False where it stands anywhere else, or twice, which this leaves to ffprobe.
bool readComment(const Bytes& bytes, const Box& moov, Mp4VideoFacts* facts)
{
    // Written as a number because the first character is the single byte A9, which a UTF-8 source
    // would store as two.
    const uint32_t COMMENT = 0xA9636D74;  // "©cmt"
    std::vector<Box> top;
    if (!childBoxes(bytes, moov.at, moov.size, &top)) return false;
    for (const Box& b : top) {
        if (b.type == fourCC("meta")) return false;
        if (b.type != fourCC("udta")) continue;
        std::vector<Box> inUdta;
        if (!childBoxes(bytes, b.at, b.size, &inUdta)) return false;
        for (const Box& u : inUdta) {
            if (u.type == COMMENT) return false;  // QuickTime's own
            if (u.type != fourCC("meta")) continue;
            if (u.size < 4) return false;
            const Box inner{u.type, u.at + 4, u.size - 4};  // after version and flags
            Box ilst;
            std::vector<Box> inMeta;
            // onlyChild says false both for a broken list and for one without ilst. Parsing the
            // list first tells them apart: a broken one ends the reading, a missing ilst only
            // means no comment here.
            if (!childBoxes(bytes, inner.at, inner.size, &inMeta)) return false;
            if (!onlyChild(bytes, inner, fourCC("ilst"), &ilst)) continue;
            std::vector<Box> items;
            if (!childBoxes(bytes, ilst.at, ilst.size, &items)) return false;
            for (const Box& item : items) {
                if (item.type != COMMENT) continue;
                if (facts->hasComment || !itemText(bytes, item, &facts->comment)) return false;
                facts->hasComment = true;
            }
        }
    }
    // Having found no comment is a success too; hasComment then stays false.
    return true;
}

// The first video track.
bool readVideoTrack(const Bytes& bytes, const Box& moov, Mp4VideoFacts* facts)
{
    std::vector<Box> top;
    if (!childBoxes(bytes, moov.at, moov.size, &top)) return false;
    for (const Box& trak : top) {
        if (trak.type != fourCC("trak")) continue;
        Box hdlr, mdhd, stbl;
        if (!path(bytes, trak, {fourCC("mdia"), fourCC("hdlr")}, &hdlr) || hdlr.size < 12) return false;
        // Tracks of another kind, such as sound, are passed over, but one whose handler cannot be
        // read ends the search, since it might be the first video track.
        if (be32(&bytes[hdlr.at + 8]) != fourCC("vide")) continue;
        if (!path(bytes, trak, {fourCC("mdia"), fourCC("mdhd")}, &mdhd) || mdhd.size < 24) return false;
        // Version 1 stores the two dates ahead of the time scale in 64 bits each, so it stands at
        // 4 + 8 + 8 = 20 instead of 4 + 4 + 4 = 12.
        const uint32_t timeScale = bytes[mdhd.at] == 1 ? be32(&bytes[mdhd.at + 20]) : be32(&bytes[mdhd.at + 12]);
        if (!path(bytes, trak, {fourCC("mdia"), fourCC("minf"), fourCC("stbl")}, &stbl)) return false;
        Box stsd, stts, stsz;
        if (!onlyChild(bytes, stbl, fourCC("stsd"), &stsd) || !onlyChild(bytes, stbl, fourCC("stts"), &stts) ||
            !onlyChild(bytes, stbl, fourCC("stsz"), &stsz))
            return false;
        // One sample description, of H.264, with its parameter sets.
        if (stsd.size < 8 || be32(&bytes[stsd.at + 4]) != 1) return false;
        std::vector<Box> entries;
        if (!childBoxes(bytes, stsd.at + 8, stsd.size - 8, &entries) || entries.size() != 1) return false;
        const Box& entry = entries.front();
        if ((entry.type != fourCC("avc1") && entry.type != fourCC("avc3")) || entry.size < 78) return false;
        // The container's size must match the one decoded from the stream below. The entry's fixed
        // fields take 78 bytes, and its child boxes, avcC among them, start after those.
        const int width = be16(&bytes[entry.at + 24]), height = be16(&bytes[entry.at + 26]);
        Box avcc;
        if (!onlyChild(bytes, Box{entry.type, entry.at + 78, entry.size - 78}, fourCC("avcC"), &avcc)) return false;
        Pictures p;
        if (!readSequenceParameters(&bytes[avcc.at], avcc.size, &p) || p.width != width || p.height != height)
            return false;
        // Every sample as long: the rate, where the stream's own timing agrees.
        if (stts.size < 16 || be32(&bytes[stts.at + 4]) != 1) return false;
        const uint32_t delta = be32(&bytes[stts.at + 12]);
        // An H.264 tick lasts one field, half a frame, hence the 2. With a time scale of 12800 and
        // a delta of 512, a stream timing of 1/50 fits: 50 x 512 = 2 x 1 x 12800, both 25600.
        if (delta == 0 || timeScale == 0 || p.unitsInTick == 0 ||
            uint64_t(p.timeScale) * delta != 2 * uint64_t(p.unitsInTick) * timeScale)
            return false;
        if (stsz.size < 12) return false;
        // Reduces the fraction: 12800 and 512 share 512, which gives "25/1".
        const uint64_t divisor = std::gcd(uint64_t(timeScale), uint64_t(delta));
        facts->width = width;
        facts->height = height;
        facts->rate = std::to_string(timeScale / divisor) + "/" + std::to_string(delta / divisor);
        facts->format = "h264/" + p.pixels;
        facts->pictures = long(be32(&bytes[stsz.at + 8]));
        return true;
    }
    return false;
}

}  // namespace

bool readMp4VideoFacts(const std::string& file, Mp4VideoFacts* facts)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat s;
    // The file's top-level boxes, reading only their headers; moov whole.
    Bytes moov;
    // The size bounds the walk below, so only a regular file will do. When fstat fails, s is not
    // looked at, as complete is then false.
    bool complete = fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    int moovs = 0, mdats = 0;
    for (uint64_t at = 0; complete && at < uint64_t(s.st_size);) {
        unsigned char h[16] = {};
        // Asks for 16 bytes to have a long header at hand, but 8 are enough, because the last box
        // may be no longer than that.
        if (uint64_t(s.st_size) - at < 8 || pread(fd, h, 16, off_t(at)) < 8) {
            complete = false;
            break;
        }
        uint64_t length = be32(h);
        size_t header = 8;
        if (length == 1) {
            if (uint64_t(s.st_size) - at < 16) {
                complete = false;
                break;
            }
            length = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
            header = 16;
        } else if (length == 0) {
            length = uint64_t(s.st_size) - at;
        }
        const uint32_t type = be32(h + 4);
        // A moof box means a fragmented file, whose samples are not all listed in moov.
        if (length < header || length > uint64_t(s.st_size) - at || type == fourCC("moof")) {
            complete = false;
            break;
        }
        if (type == fourCC("mdat")) ++mdats;
        if (type == fourCC("moov")) {
            const uint64_t MOST = uint64_t{64} << 20;  // a moov beyond this is no piece of ours
            // Tested before the resize, so a damaged length cannot ask for a huge buffer.
            if (++moovs > 1 || length - header > MOST) {
                complete = false;
                break;
            }
            moov.resize(size_t(length - header));
            if (pread(fd, moov.data(), moov.size(), off_t(at + header)) != ssize_t(moov.size())) complete = false;
        }
        at += length;
    }
    // Failures inside the loop break out instead of returning, so that they pass this close.
    close(fd);
    if (!complete || moovs != 1 || mdats == 0) return false;
    *facts = Mp4VideoFacts{};
    // The buffer holds moov's content without its header, so the box starts at 0 and its
    // children's offsets count from there.
    const Box all{fourCC("moov"), 0, moov.size()};
    return readVideoTrack(moov, all, facts) && readComment(moov, all, facts);
}
