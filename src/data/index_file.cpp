// The index file: its key, where it lives, and its bytes.  Every number is
// written little-endian at a fixed width; the file ends with a CRC-32 of
// all bytes before, so that a torn or damaged file is never taken.
#include "data/index_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/error_reason.h"

namespace {

// The file's first bytes and the version of its layout.
constexpr char MAGIC[8] = {'Q', 'W', 'I', 'N', 'D', 'E', 'X', '\n'};
// decode refuses a file with any other number here, so a change to what encode writes, or to its
// order, needs a new one; with the old number kept, an older file would pass its check sum and be
// read into the wrong fields.
constexpr uint32_t LAYOUT = 2;

// zlib takes the length as a uInt, so a longer run goes in steps of at most UINT_MAX bytes, each
// carrying on from the sum so far: 5368709120 bytes take one step of 4294967295 and one of
// 1073741825. With n = 0 the sum comes back as it was given.
uint32_t crcOf(const char* bytes, size_t n, uint32_t crc = 0)
{
    while (n > 0) {
        const uInt step = static_cast<uInt>(std::min<size_t>(n, UINT_MAX));
        crc = static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes), step));
        bytes += step;
        n -= step;
    }
    return crc;
}

// The bytes of an index as they are written.
struct Out {
    std::string bytes;

    // Shifting gives the same bytes whatever the processor's byte order: 0x0102 is written as 02
    // 01 and six zero bytes.
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    // The bit pattern is written, not a decimal text, so infinities, NaNs and -0.0 come back
    // exactly.
    void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    // The length goes first, so the text may hold any byte, NUL and line ends too.
    void text(const std::string& s)
    {
        u64(s.size());
        bytes += s;
    }
};

// The bytes of an index as they are read; any read past the end fails it.
struct In {
    // Only a reference: the string must outlive the reader.
    const std::string& bytes;
    // Never past bytes.size(), or the subtractions in the length checks below would wrap round.
    size_t at = 0;
    // Once false it stays so; a caller can therefore read a run of fields and ask once at the end.
    bool ok = true;

    uint64_t u64()
    {
        if (bytes.size() - at < 8) return fail();
        uint64_t v = 0;
        // By way of unsigned char, since a plain char may be signed: 0xFF would else count as -1
        // and set all the higher bytes.
        for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        at += 8;
        return v;
    }
    uint32_t u32()
    {
        if (bytes.size() - at < 4) return static_cast<uint32_t>(fail());
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        at += 4;
        return v;
    }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64() { return std::bit_cast<double>(u64()); }
    float f32() { return std::bit_cast<float>(u32()); }
    std::string text()
    {
        const uint64_t n = u64();
        // The length is held against the bytes left before anything is allocated, so a senseless
        // one costs no memory.
        if (!ok || n > bytes.size() - at) {
            fail();
            return "";
        }
        std::string s = bytes.substr(at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return s;
    }
    // Moving to the end makes every later number fail as well, and each reads as 0.
    uint64_t fail()
    {
        ok = false;
        at = bytes.size();
        return 0;
    }
};

void writeKey(Out& o, const IndexKey& k)
{
    o.u64(k.size);
    o.i64(k.modifiedSeconds);
    o.i64(k.modifiedNanoseconds);
    o.u32(k.startSum);
    o.u32(k.endSum);
    // A negative column survives the way through unsigned: -1 is written as 0xFFFFFFFF, and
    // readKey's cast makes it -1 again.
    o.u32(static_cast<uint32_t>(k.valueColumn));
    o.f64(k.vesselRadius);
    o.f64(k.vesselHalfHeight);
    o.u32(k.compression);
}

// Reads in writeKey's order. A key cut short comes back with zeros in it, so the caller must ask
// i.ok too.
IndexKey readKey(In& i)
{
    IndexKey k;
    k.size = i.u64();
    k.modifiedSeconds = i.i64();
    k.modifiedNanoseconds = i.i64();
    k.startSum = i.u32();
    k.endSum = i.u32();
    k.valueColumn = static_cast<int32_t>(i.u32());
    k.vesselRadius = i.f64();
    k.vesselHalfHeight = i.f64();
    k.compression = i.u32();
    return k;
}

void writeShortLines(Out& o, const ShortLines& s)
{
    o.u64(s.count);
    o.u64(s.firstLine);
    o.u64(s.firstLength);
    o.text(s.firstText);
}

ShortLines readShortLines(In& i)
{
    ShortLines s;
    s.count = i.u64();
    s.firstLine = i.u64();
    s.firstLength = i.u64();
    s.firstText = i.text();
    return s;
}

// The order of the writes is the layout: decode must read the same fields in the same order and
// widths. The index's valueColumn is not among them, since the key holds it.
std::string encode(const IndexKey& key, const FrameIndex& index)
{
    Out o;
    // A first guess that spares most regrowth: 64 bytes is what a frame takes below. Long texts or
    // many parts still make the string grow.
    o.bytes.reserve(256 + index.state.frames.size() * 64);
    o.bytes.append(MAGIC, sizeof MAGIC);
    o.u32(LAYOUT);
    writeKey(o, key);
    const StreakHeader& h = index.header;
    o.f32(h.timeStep);
    o.f32(h.stirrerPeriod);
    o.u32(static_cast<uint32_t>(h.filled));
    o.u64(h.length);
    o.text(h.text);
    o.u64(index.textStart);
    o.u64(index.textEnd);
    const IndexState& s = index.state;
    const ParseState& p = s.parse;
    o.u32(p.streaks.streakNo);
    o.u32(p.streaks.afterBlank);
    o.u32(static_cast<uint32_t>(p.frameIndex));
    for (const double n : p.numbers) o.f64(n);
    o.f64(p.lowest);
    o.f64(p.highest);
    o.u64(p.nextLine);
    writeShortLines(o, p.shortLines);
    o.u64(s.indexedTo);
    o.f64(p.lowestPositive);
    o.u64(s.vessel.outside);
    o.u64(s.vessel.total);
    o.f64(s.vessel.farthestSquare);
    o.f64(s.vessel.farthestZ);
    o.u64(s.frames.size());
    for (const IndexedFrame& f : s.frames) {
        o.u64(f.start);
        o.u64(f.points);
        o.u64(f.streaks);
        o.u64(f.firstLine);
        for (const double n : f.numbers) o.f64(n);
    }
    o.u64(index.parts.size());
    for (const CompressedPart& part : index.parts) {
        o.u64(part.fileOffset);
        o.u64(part.fileBytes);
        o.u64(part.textOffset);
        o.u64(part.textBytes);
        o.u32(part.check);
    }
    // The sum is worked out before its own four bytes are appended, so it covers all from MAGIC
    // on, but not itself.
    o.u32(crcOf(o.bytes.data(), o.bytes.size()));
    return o.bytes;
}

// Everything is read into a local index and moved out only after the last check, so on false the
// caller's index is untouched.
bool decode(const std::string& bytes, const IndexKey& key, FrameIndex& index)
{
    // MAGIC, the layout number and the sum take 16 bytes; with fewer, the subtraction for body
    // could wrap or the parts overlap.
    if (bytes.size() < sizeof MAGIC + 8 || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) return false;
    const size_t body = bytes.size() - 4;
    In sum{bytes, body};
    if (sum.u32() != crcOf(bytes.data(), body)) return false;
    // Without the sum's four bytes, so that the reader's end is the content's end and no field can
    // be read out of the sum.
    const std::string content = bytes.substr(0, body);
    In i{content, sizeof MAGIC};
    // The order matters: the layout number is read first, and the key stands right behind it.
    if (i.u32() != LAYOUT || !(readKey(i) == key) || !i.ok) return false;
    FrameIndex x;
    x.header.timeStep = i.f32();
    x.header.stirrerPeriod = i.f32();
    x.header.filled = static_cast<int>(i.u32());
    x.header.length = i.u64();
    x.header.text = i.text();
    x.textStart = i.u64();
    x.textEnd = i.u64();
    IndexState& s = x.state;
    ParseState& p = s.parse;
    p.streaks.streakNo = i.u32();
    p.streaks.afterBlank = i.u32() != 0;
    p.frameIndex = static_cast<int32_t>(i.u32());
    for (double& n : p.numbers) n = i.f64();
    p.lowest = i.f64();
    p.highest = i.f64();
    p.nextLine = i.u64();
    p.shortLines = readShortLines(i);
    s.indexedTo = i.u64();
    p.lowestPositive = i.f64();
    s.vessel.outside = i.u64();
    s.vessel.total = i.u64();
    s.vessel.farthestSquare = i.f64();
    s.vessel.farthestZ = i.f64();
    // The count must also agree with the parse state: frameIndex 4 goes with 5 frames. So there is
    // at least one frame, which front() below relies on.
    const uint64_t frames = i.u64();
    // Each frame takes 64 bytes; more frames than bytes left is no index.
    if (!i.ok || p.frameIndex < 0 || frames != static_cast<uint64_t>(p.frameIndex) + 1 ||
        frames > (content.size() - i.at) / 64)
        return false;
    s.frames.resize(static_cast<size_t>(frames));
    // A frame may start where the one before does, but not earlier; the first is held against
    // textStart.
    uint64_t before = x.textStart;
    for (IndexedFrame& f : s.frames) {
        f.start = i.u64();
        f.points = i.u64();
        f.streaks = i.u64();
        f.firstLine = i.u64();
        for (double& n : f.numbers) n = i.f64();
        // Frames follow one another within the text.
        if (f.start < before || f.start > x.textEnd) return false;
        before = f.start;
    }
    const uint64_t parts = i.u64();
    // A part takes 36 bytes, four numbers of 8 and a sum of 4; the bound is checked before resize
    // allocates for the count.
    if (!i.ok || parts > (content.size() - i.at) / 36) return false;
    x.parts.resize(static_cast<size_t>(parts));
    for (CompressedPart& part : x.parts) {
        part.fileOffset = i.u64();
        part.fileBytes = i.u64();
        part.textOffset = i.u64();
        part.textBytes = i.u64();
        part.check = i.u32();
    }
    // The content must be used up exactly: bytes left over are refused as much as missing ones.
    if (!i.ok || i.at != content.size() || s.frames.front().start != x.textStart) return false;
    x.valueColumn = key.valueColumn;
    index = std::move(x);
    return true;
}

// Makes the folders of path that are missing; 0, or errno.
int makeFoldersFor(const std::string& path, mode_t mode)
{
    // The search starts at 1 to pass over the root's slash, and what follows the last slash is not
    // made: "/a/b/c.index" makes /a and /a/b. EEXIST is no failure, so another process may make
    // the same folder meanwhile.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// Resolving links lets several names of one file lead to the same kept index. Where realpath
// fails, the path is only put behind the working folder, or left as it is.
std::string absolutePath(const std::string& path)
{
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string r = resolved;
        std::free(resolved);
        return r;
    }
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

}  // namespace

IndexKey keyOfFile(const StreakInput& in, const IndexRules& rules)
{
    IndexKey k;
    struct stat s;
    if (::fstat(in.fd, &s) != 0) throw ReadFailure{errno};
    k.size = static_cast<uint64_t>(s.st_size);
    k.modifiedSeconds = s.st_mtim.tv_sec;
    k.modifiedNanoseconds = s.st_mtim.tv_nsec;
    // A file shorter than KEY_BYTES is read whole both times, and below twice that the ranges
    // overlap: of 100 KiB, the first 64 and the last 64 are summed. The size of bytes never
    // exceeds k.size, so the offset of the second read cannot wrap.
    std::vector<char> bytes(static_cast<size_t>(std::min(KEY_BYTES, k.size)));
    const size_t first = readAt(in, 0, bytes.data(), bytes.size());
    k.startSum = crcOf(bytes.data(), first);
    const size_t last = readAt(in, k.size - bytes.size(), bytes.data(), bytes.size());
    k.endSum = crcOf(bytes.data(), last);
    // The rules belong to the key because the same bytes read by other rules give another index.
    k.valueColumn = rules.valueColumn;
    k.vesselRadius = rules.vessel.radius;
    k.vesselHalfHeight = rules.vessel.halfHeight;
    k.compression = static_cast<uint32_t>(in.compression);
    return k;
}

std::string indexFolder()
{
    // A relative XDG_CACHE_HOME counts as not set.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/quirlwerk";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        // pw_dir points into getpwuid's own storage; it is copied into the returned string before
        // anything else can call it here.
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') return "";
    return std::string(home) + "/.cache/quirlwerk";
}

std::string keptIndexPath(const std::string& folder, const std::string& streakPath)
{
    const std::string absolute = absolutePath(streakPath);
    // Without a slash rfind gives npos, and npos + 1 is 0: the whole path is the name.
    std::string name = absolute.substr(absolute.rfind('/') + 1);
    // Goes byte by byte, so a letter of two bytes in UTF-8 becomes two underscores.
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            c = '_';
    // With the sum and the ending the name stays within 95 bytes, which leaves room for the
    // temporary suffix under the usual limit of 255.
    if (name.size() > 80) name.resize(80);
    char sum[16];
    // Tells apart files of the same name in different folders. Should two paths share name and
    // sum, the key inside the index still decides.
    std::snprintf(sum, sizeof sum, "%08x", crcOf(absolute.data(), absolute.size()));
    return folder + "/" + name + "-" + sum + ".index";
}

bool readIndexFile(const std::string& path, const IndexKey& key, FrameIndex& index)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    struct stat s;
    bool ok = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    if (ok) {
        bytes.resize(static_cast<size_t>(s.st_size));
        size_t got = 0;
        // read may give less than asked for, so it goes on until all is there; 0 before that means
        // the file got shorter since fstat, and it is refused.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    return ok && decode(bytes, key, index);
}

std::string writeIndexFile(const std::string& path, const IndexKey& key, const FrameIndex& index)
{
    const std::string bytes = encode(key, index);
    if (const int error = makeFoldersFor(path, 0700); error != 0) return errorReason(error);
    // A name of its own beside the index, so that writers at once (tasks
    // of a job on one shared folder) never share one.
    static std::atomic<unsigned> made{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process number, a counter and the clock together keep names apart, also between machines
    // where process numbers repeat. It lies in the same folder because rename cannot cross file
    // systems.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + "-" +
                                  std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL);
    // O_EXCL fails on a name that exists rather than writing into another writer's file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errorReason(errno);
    int error = 0;
    for (size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<size_t>(n);
    }
    // close may be the first to report a failed write, as on network file systems, so it is asked
    // before the rename; an earlier error is kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        // From the saved error, since unlink may have changed errno.
        return errorReason(error);
    }
    return "";
}
