#include "data/streakline_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "data/compressed_input.h"
#include "data/console_text.h"
#include "data/frame_store.h"

namespace {

constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(500);  // between two looks at the file
constexpr size_t TAIL_BYTES = 4096;  // of the text read, kept to tell a file rewritten in place
constexpr uint64_t POOLED_FROM = uint64_t{1} << 20;  // appends this large get a region of their own

// Notices, Latin-1 (0xFC is the u with umlaut, 0xE4 the a, 0xF6 the o).
const char MSG_NOT_THERE[] = "# Warte auf die Streakline-Datei %s: es gibt sie noch nicht\n";
const char MSG_NO_HEADER[] = "# Warte auf die Streakline-Datei %s: ihre Kopfzeile ist noch nicht ganz geschrieben\n";
const char MSG_GONE[] = "# Die Streakline-Datei %s ist verschwunden; die gelesenen Frames bleiben\n";
const char MSG_BACK[] = "# Die Streakline-Datei %s ist wieder da und wird neu gelesen\n";
const char MSG_SHORTER[] = "# Die Streakline-Datei %s ist k\xFCrzer geworden und wird neu gelesen\n";
const char MSG_REPLACED[] = "# Die Streakline-Datei %s ist durch eine andere ersetzt worden und wird neu gelesen\n";
const char MSG_REWRITTEN[] = "# Die Streakline-Datei %s hat sich im Gelesenen ge\xE4ndert und wird neu gelesen\n";
const char MSG_COMPRESSED[] =
    "# Die Streakline-Datei %s ist jetzt mit %s komprimiert, und komprimierten Dateien folgt der Betrachter nicht; "
    "die gelesenen Frames bleiben\n";
const char MSG_UNREADABLE[] = "# Die Streakline-Datei %s l\xE4sst sich nicht lesen (%s); die gelesenen Frames bleiben\n";

std::string formatted(const char* format, const char* a, const char* b = "")
{
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// What one look at the file found, for the viewer to take in.
struct Batch {
    bool reread = false;     // a reading from the start, in place of the store
    StreakHeader header;     // with reread
    bool emptied = false;    // with reread: a file begun anew, its header still to come; nothing to print
    bool hasFrames = false;  // points or frames came
    // With reread all frames; else frame 0 goes on with the store's last
    // frame and the rest follow it.
    OwnFrames frames;
    ReadingState state;  // where reading stands after it, the frame index counted in the store
    std::vector<std::string> notices;
};

// What the follower last told of the file, so that each notice comes once.
enum class Told { nothing, notThere, noHeader, gone, unreadable };

// The follower's own view of the file; only its thread touches it once it runs.
struct Watch {
    std::string path;
    int fd = -1;  // the file read, open
    uint64_t device = 0, inode = 0;
    bool read = false;       // the store holds a reading of this file
    bool holdsFrames = false;  // the store holds frames read, of this file or one before it
    uint64_t end = 0;        // its lines are read up to here
    std::string tail;        // the bytes before end, up to TAIL_BYTES of them
    ReadingState state;      // where reading stands at end
    Told told = Told::nothing;
};

FollowOptions options;
Watch watch;
std::thread follower;
std::mutex lock;               // guards the three below
std::condition_variable wake;  // for stopping
bool stopping = false;
bool hasPending = false;  // a batch waits for the viewer
Batch pending;

void tell(Batch& b, Told what, const std::string& notice)
{
    if (watch.told == what) return;
    watch.told = what;
    b.notices.push_back(notice);
}

StreakInput inputOf(int fd, uint64_t size)
{
    StreakInput in;
    in.fd = fd;
    in.regular = true;
    in.size = size;
    return in;
}

std::string tailBefore(int fd, uint64_t end)
{
    const uint64_t from = end > TAIL_BYTES ? end - TAIL_BYTES : 0;
    std::string tail(static_cast<size_t>(end - from), '\0');
    if (readAt(inputOf(fd, end), from, tail.data(), tail.size()) < tail.size()) throw ReadFailure{FILE_CHANGED};
    return tail;
}

bool tailUnchanged()
{
    try {
        return tailBefore(watch.fd, watch.end) == watch.tail;
    } catch (const ReadFailure&) {
        return false;
    }
}

LoadPlan planFor(uint64_t bytes)
{
    LoadPlan plan;
    plan.threads = options.threads;
    plan.pieceBytes = uint64_t{1} << 20;
    plan.blockBytes = size_t{128} << 10;
    plan.counted = options.whileReading;
    plan.pooled = bytes >= POOLED_FROM;
    return plan;
}

void closeWatch()
{
    if (watch.fd >= 0) ::close(watch.fd);
    watch.fd = -1;
    watch.read = false;
}

// The file read from its start into the batch, in place of the store.
void readAgain(Batch& b)
{
    const int fd = ::open(watch.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), std::strerror(errno)));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), "keine gew\xF6hnliche Datei"));
        ::close(fd);
        return;
    }
    const StreakInput in = inputOf(fd, static_cast<uint64_t>(st.st_size));
    char first[COMPRESSION_MAGIC_BYTES];
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    if (const Compression c = compressionOf(first, got > 0 ? static_cast<size_t>(got) : 0); c != Compression::none) {
        tell(b, Told::unreadable, formatted(MSG_COMPRESSED, watch.path.c_str(), compressionName(c)));
        ::close(fd);
        return;
    }
    try {
        ReadingState state;
        OwnFrames frames;
        const WholeFileRead whole =
            readWholeFile(in, true, state, planFor(in.size), frames.arrays(), [](const StreakHeader&) {});
        if (!whole.headerComplete) {
            // A file begun anew: what it held before is gone, and its header
            // is waited for, as at start-up.
            ::close(fd);
            if (watch.holdsFrames) {
                closeWatch();
                watch.holdsFrames = false;
                b.reread = b.hasFrames = b.emptied = true;
                b.frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
                b.state = ReadingState();
            }
            tell(b, Told::noHeader, formatted(MSG_NO_HEADER, watch.path.c_str()));
            return;
        }
        std::string tail = tailBefore(fd, whole.end);
        closeWatch();
        watch.fd = fd;
        watch.device = static_cast<uint64_t>(st.st_dev);
        watch.inode = static_cast<uint64_t>(st.st_ino);
        watch.read = watch.holdsFrames = true;
        watch.end = whole.end;
        watch.tail = std::move(tail);
        watch.state = state;
        watch.told = Told::nothing;
        b.reread = true;
        b.header = whole.header;
        b.hasFrames = true;
        b.frames = std::move(frames);
        b.state = state;
    } catch (const ReadFailure& failure) {
        ::close(fd);
        // A file that changed while it was read is read again at the next look.
        if (failure.error != FILE_CHANGED)
            tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), std::strerror(failure.error)));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), "nicht genug Speicher"));
    }
}

// The whole lines appended since the last look, into the batch.
void readAppended(Batch& b, uint64_t size)
{
    const StreakInput in = inputOf(watch.fd, size);
    try {
        const uint64_t to = afterLastLineFeed(in, watch.end, size);
        if (to == watch.end) return;  // only part of a line so far
        ReadingState state = watch.state;
        state.frameIndex = 0;  // the batch's frame 0 is the store's last frame
        OwnFrames frames;
        frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
        const TextSource source{&in, nullptr, to};
        loadText(source, watch.end, state, planFor(to - watch.end), frames.arrays());
        state.frameIndex += watch.state.frameIndex;
        watch.tail = tailBefore(watch.fd, to);
        watch.end = to;
        watch.state = state;
        watch.told = Told::nothing;
        b.hasFrames = true;
        b.frames = std::move(frames);
        b.state = state;
    } catch (const ReadFailure& failure) {
        if (failure.error == FILE_CHANGED) {
            b.notices.push_back(formatted(MSG_REWRITTEN, watch.path.c_str()));
            closeWatch();
            readAgain(b);
        } else {
            tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), std::strerror(failure.error)));
        }
    } catch (const std::bad_alloc&) {
        tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), "nicht genug Speicher"));
    }
}

// One look at the file.
Batch look()
{
    Batch b;
    struct stat st;
    if (::stat(watch.path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            tell(b, Told::unreadable, formatted(MSG_UNREADABLE, watch.path.c_str(), std::strerror(errno)));
        } else if (watch.holdsFrames) {
            // Gone: the frames stay, and a file that comes back is read anew.
            // Also when it went before the first look, right after start-up.
            tell(b, Told::gone, formatted(MSG_GONE, watch.path.c_str()));
            closeWatch();
        }
        return b;
    }
    if (!watch.read) {
        if (watch.told == Told::gone) b.notices.push_back(formatted(MSG_BACK, watch.path.c_str()));
        readAgain(b);
        return b;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const char* why = nullptr;
    if (static_cast<uint64_t>(st.st_dev) != watch.device || static_cast<uint64_t>(st.st_ino) != watch.inode)
        why = MSG_REPLACED;
    else if (size < watch.end)
        why = MSG_SHORTER;
    else if (!tailUnchanged())
        why = MSG_REWRITTEN;
    if (why != nullptr) {
        // Told once: should the new file not be readable, the looks after
        // this one read it again from the start without a word.
        b.notices.push_back(formatted(why, watch.path.c_str()));
        closeWatch();
        readAgain(b);
    } else if (size > watch.end) {
        readAppended(b, size);
    }
    return b;
}

// One look, unless the viewer has not taken the last one's batch yet: it
// takes one batch at a time, and until then there is nothing to add to it.
void lookUnlessPending(std::unique_lock<std::mutex>& hold)
{
    if (hasPending) return;
    hold.unlock();
    Batch b = look();
    hold.lock();
    if (b.hasFrames || !b.notices.empty()) {
        pending = std::move(b);
        hasPending = true;
    }
}

void followFile()
{
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping) {
        if (options.betweenLooks) {
            hold.unlock();
            options.betweenLooks(LOOK_INTERVAL);
            hold.lock();
        } else {
            wake.wait_for(hold, LOOK_INTERVAL, [] { return stopping; });
        }
        if (!stopping) lookUnlessPending(hold);
    }
}

// A frame of the batch after the frame of the store it goes on with.
void appendFrame(const OwnFrames& from, size_t to)
{
    auto append = [to](auto& store, const auto& batch) {
        store[to].insert(store[to].end(), batch[0].begin(), batch[0].end());
    };
    append(frameStreakNo, from.streakNo);
    append(frameX, from.x);
    append(frameY, from.y);
    append(frameZ, from.z);
    append(frameValue, from.value);
}

void moveFrames(OwnFrames& from, size_t first)
{
    auto move = [first](auto& store, auto& batch) {
        for (size_t f = first; f < batch.size(); ++f) store.push_back(std::move(batch[f]));
    };
    move(frameStreakNo, from.streakNo);
    move(frameX, from.x);
    move(frameY, from.y);
    move(frameZ, from.z);
    move(frameValue, from.value);
}

}  // namespace

void startFollowing(const StreakReadEnd* first, const FollowOptions& followOptions)
{
    stopFollowing();
    closeWatch();
    options = followOptions;
    options.threads = std::max(options.threads, 1u);
    watch = Watch();
    watch.path = streakFileName;
    if (first != nullptr) {
        watch.holdsFrames = true;
        watch.fd = ::open(watch.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (watch.fd >= 0 && ::fstat(watch.fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == first->device &&
            static_cast<uint64_t>(st.st_ino) == first->inode) {
            watch.device = first->device;
            watch.inode = first->inode;
            watch.end = first->file.end;
            watch.state = first->state;
            try {
                watch.tail = tailBefore(watch.fd, watch.end);
                watch.read = watch.holdsFrames = true;
            } catch (const ReadFailure&) {
                closeWatch();  // changed already: read again at the first look
            }
        } else {
            closeWatch();
        }
        // A file read at start-up that is then replaced is told of as such.
        if (!watch.read) watch.told = Told::nothing;
    } else {
        // The first reading told that the file is not there yet.
        struct stat st;
        watch.told = ::stat(watch.path.c_str(), &st) == 0 ? Told::noHeader : Told::notThere;
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = false;
        hasPending = false;
    }
    if (options.ownThread) follower = std::thread(followFile);
    static bool registered = false;
    if (!registered) {
        std::atexit(stopFollowing);
        registered = true;
    }
}

bool followedFramesWaiting()
{
    const std::lock_guard<std::mutex> hold(lock);
    return hasPending;
}

FollowedFrames takeFollowedFrames()
{
    FollowedFrames taken;
    Batch b;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!hasPending) return taken;
        b = std::move(pending);
        pending = Batch();
        hasPending = false;
    }
    taken.notices = std::move(b.notices);
    if (!b.hasFrames) return taken;
    if (b.reread) {
        frameStreakNo = std::move(b.frames.streakNo);
        frameX = std::move(b.frames.x);
        frameY = std::move(b.frames.y);
        frameZ = std::move(b.frames.z);
        frameValue = std::move(b.frames.value);
        streakHeader = b.header;
        timeStep = b.header.timeStep;
        stirrerPeriod = b.header.stirrerPeriod;
    } else {
        const size_t last = frameStreakNo.size() - 1;
        appendFrame(b.frames, last);
        if (b.frames.streakNo.size() > 1) {
            // The frame is complete: no room beyond its points.
            forEachFrameArray([last](auto& arrays) { arrays[last].shrink_to_fit(); });
            moveFrames(b.frames, 1);
        }
    }
    frameCount = b.state.frameIndex;
    valueMin = b.state.lowest;
    valueMax = b.state.highest;
    misreadLines = b.state.misread;
    if (b.reread && !b.emptied) {
        consolePrintf(stdout, MSG_STREAKS_READING, streakFileName.c_str());
        consolePrintf(stdout, MSG_STREAKS_HEADER, static_cast<double>(stirrerPeriod), static_cast<double>(timeStep));
        consolePrintf(stdout, MSG_STREAKS_LIMITS, valueMin, valueMax);
        consolePrintf(stdout, MSG_STREAKS_DONE);
    }
    taken.storeChanged = true;
    taken.reread = b.reread;
    taken.emptied = b.emptied;
    return taken;
}

void lookAtFollowedFile()
{
    std::unique_lock<std::mutex> hold(lock);
    lookUnlessPending(hold);
}

void stopFollowing()
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    if (follower.joinable()) follower.join();
}

std::string followWaitingNotice(bool fileThere)
{
    return formatted(fileThere ? MSG_NO_HEADER : MSG_NOT_THERE, streakFileName.c_str());
}
