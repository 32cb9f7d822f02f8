// The follower: its thread, its polls of the file, woken early by the file
// system's reports of changes, the readings of what was appended, and their
// commit.
#include "data/follower.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "data/change_reports.h"
#include "data/error_reason.h"
#include "data/frame_index.h"
#include "data/frame_reading.h"
#include "data/frames_on_demand.h"

namespace {

// After a reported change the follower waits so long for the writer's next
// write before it reads, so that the chunks of one write are read together;
// a writer that closes the file has written all it had.
constexpr auto SETTLE = std::chrono::milliseconds(20);
// While it waits so, it takes the reports at most this often: a writer's
// many small writes wake it no more, and its close is seen soon.
constexpr auto REPORTS_AT_MOST_EVERY = std::chrono::milliseconds(1);
constexpr size_t TAIL_BYTES = 4096;  // of the text read, kept to tell a file rewritten in place
constexpr uint64_t POOLED_FROM = uint64_t{1} << 20;  // appends this large get a region of their own

// What one poll of the file found, for the viewer to commit.
struct FollowUpdate {
    bool reread = false;     // a reading from the start, in place of the store
    StreakHeader header;     // with reread
    bool emptied = false;    // with reread: a file begun anew, its header still to come; nothing to print
    bool hasFrames = false;  // points or frames came
    // With reread all frames; else frame 0 goes on with the store's last
    // frame and the rest follow it.
    OwnFrames frames;
    ParseState state;  // where the parse stands after it, the frame index counted in the store
    std::vector<std::string> notices;
    // The frames are read through the index when they are needed: with
    // reread, the new index and the file open for its frames; else what
    // the index gained.  frames is then unused.
    bool indexed = false;
    FrameIndex index;
    StreakInput indexedIn;
    IndexGrowth growth;
};

// What the follower last told of the file, so that each notice comes once.
enum class LastNotice { nothing, notThere, noHeader, gone, unreadable };

// The follower's own view of the file; only its thread touches it once it runs.
struct TrackedFile {
    std::string path;
    StreakInput in;            // the file read, open
    bool read = false;         // the store holds a reading of this file
    bool holdsFrames = false;  // the store holds frames read, of this file or one before it
    uint64_t end = 0;          // its lines are read up to here
    std::string tail;          // the bytes before end, up to TAIL_BYTES of them
    ParseState state;          // where the parse stands at end
    LastNotice told = LastNotice::nothing;
    // Its frames are read through the index: where the index stands at
    // end, with its last, open frame alone (the frames before it no
    // longer change), and the rules it is made by.
    bool indexed = false;
    IndexState index;
    IndexRules rules;
};

FollowOptions followOptions;
TrackedFile tracked;
std::thread followerThread;
std::mutex followerMutex;  // guards the three below
bool followerStopping = false;
bool updateWaits = false;  // an update waits for the viewer
FollowUpdate waitingUpdate;
// Written to wake the follower's thread: to stop, or once the viewer has
// taken the update that held its next poll back.
int followerWake = -1;
std::atomic<bool> framesComing{false};  // the follower reads what it found
// A frame read through the index was no longer what the index holds: the
// file changed where the follower did not look, and is read again.
std::atomic<bool> changeFound{false};

void noticeOnce(FollowUpdate& u, LastNotice what, const std::string& notice)
{
    if (tracked.told == what) return;
    tracked.told = what;
    u.notices.push_back(notice);
}

std::string unreadableNotice(const std::string& reason)
{
    return formatted(MSG_FOLLOW_UNREADABLE, tracked.path.c_str(), reason.c_str());
}

// The bytes of the file before end, up to TAIL_BYTES of them.
std::string tailBefore(const StreakInput& in, uint64_t end)
{
    const uint64_t from = end > TAIL_BYTES ? end - TAIL_BYTES : 0;
    std::string tail(static_cast<size_t>(end - from), '\0');
    if (readAt(in, from, tail.data(), tail.size()) < tail.size()) throw ReadFailure{FILE_CHANGED};
    return tail;
}

bool tailUnchanged()
{
    try {
        return tailBefore(tracked.in, tracked.end) == tracked.tail;
    } catch (const ReadFailure&) {
        return false;
    }
}

LoadPlan planFor(uint64_t bytes)
{
    LoadPlan plan;
    plan.threads = followOptions.threads;
    plan.pieceBytes = uint64_t{1} << 20;
    plan.blockBytes = size_t{128} << 10;
    plan.valueColumn = valueColumn;
    plan.afterCounting = followOptions.whileReading;
    plan.pooled = bytes >= POOLED_FROM;
    return plan;
}

IndexPlan indexPlanFor(uint64_t from, uint64_t to)
{
    IndexPlan plan;
    plan.pieceBytes = uint64_t{1} << 20;
    plan.threads = static_cast<unsigned>(
        std::min<uint64_t>(std::max(followOptions.threads, 1u), std::max<uint64_t>(pieceCount(from, to, plan.pieceBytes), 1)));
    plan.rules = tracked.rules;
    return plan;
}

// The index's state with its open frame alone, to go on from.
IndexState openPartOf(const IndexState& state)
{
    IndexState open;
    open.parse = state.parse;
    open.indexedTo = state.indexedTo;
    open.vessel = state.vessel;
    open.frames.push_back(state.frames.back());
    return open;
}

void closeTracked()
{
    closeStreakInput(tracked.in);
    tracked.read = false;
}

// The file read from its start into the update, in place of the store.
void readFromTheStart(FollowUpdate& u)
{
    StreakInput in;
    if (const int error = openStreakInput(tracked.path, OpenFor::reading, in); error != 0) {
        if (error != ENOENT) noticeOnce(u, LastNotice::unreadable, unreadableNotice(errorReason(error)));
        return;
    }
    if (!in.regular) {
        noticeOnce(u, LastNotice::unreadable, unreadableNotice(REASON_NOT_REGULAR));
        closeStreakInput(in);
        return;
    }
    framesComing = true;
    try {
        identifyCompression(in);
        if (in.compression != Compression::none) {
            noticeOnce(u, LastNotice::unreadable,
                       formatted(MSG_FOLLOW_COMPRESSED, tracked.path.c_str(), compressionName(in.compression)));
            closeStreakInput(in);
            return;
        }
        const bool throughIndex = indexSuits(in);
        OwnFrames frames;
        ReadEnd read;
        FrameIndex index;
        if (throughIndex) {
            read.end = afterLastLineFeed(in, 0, in.size);
            read.headerComplete = read.end > 0;
            if (read.headerComplete) {
                if (followOptions.whileReading) followOptions.whileReading();
                index = indexRegularFile(in, read.end, indexPlanFor(0, read.end));
                read.header = index.header;
                read.state = index.state.parse;
            }
        } else {
            read = readWholeFile(in, true, planFor(in.size), frames.arrays(), [](const StreakHeader&) {});
        }
        if (!read.headerComplete) {
            // A file begun anew: what it held before is gone, and its header
            // is waited for, as at start-up.
            closeStreakInput(in);
            if (tracked.holdsFrames) {
                closeTracked();
                tracked.holdsFrames = false;
                u.reread = u.hasFrames = u.emptied = true;
                u.frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
                u.state = ParseState();
            }
            noticeOnce(u, LastNotice::noHeader, formatted(MSG_FOLLOW_NO_HEADER, tracked.path.c_str()));
            return;
        }
        std::string tail = tailBefore(in, read.end);
        StreakInput forFrames;
        if (throughIndex) {
            // The frames are read through a descriptor of their own.
            forFrames = in;
            forFrames.fd = ::fcntl(in.fd, F_DUPFD_CLOEXEC, 0);
            if (forFrames.fd < 0) throw ReadFailure{errno};
            forFrames.size = read.end;
        }
        closeTracked();
        tracked.in = std::move(in);
        tracked.read = tracked.holdsFrames = true;
        tracked.end = read.end;
        tracked.tail = std::move(tail);
        tracked.state = read.state;
        tracked.told = LastNotice::nothing;
        tracked.indexed = throughIndex;
        if (throughIndex) tracked.index = openPartOf(index.state);
        u.reread = true;
        u.header = read.header;
        u.hasFrames = true;
        u.frames = std::move(frames);
        u.state = read.state;
        u.indexed = throughIndex;
        u.index = std::move(index);
        u.indexedIn = forFrames;
    } catch (const ReadFailure& failure) {
        closeStreakInput(in);
        // A file that changed while it was read is read again at the next poll.
        if (failure.error != FILE_CHANGED)
            noticeOnce(u, LastNotice::unreadable, unreadableNotice(errorReason(failure.error)));
    } catch (const std::bad_alloc&) {
        closeStreakInput(in);
        noticeOnce(u, LastNotice::unreadable, unreadableNotice(REASON_NO_MEMORY));
    }
}

// The whole lines appended since the last poll, up to to, indexed from
// where the index stands into the update.
void indexAppended(FollowUpdate& u, const StreakInput& in, uint64_t to)
{
    IndexState state = tracked.index;
    const TextSource source{&in, nullptr, to};
    bool given = false;
    framesComing = true;
    const auto start = std::chrono::steady_clock::now();
    if (followOptions.whileReading) followOptions.whileReading();
    indexTexts(
        [&](TextToLoad& text) {
            if (given) return false;
            given = true;
            text.source = source;
            text.start = tracked.end;
            text.last = true;
            return true;
        },
        state, indexPlanFor(tracked.end, to));
    if (followOptions.afterReading)
        followOptions.afterReading(to - tracked.end, std::chrono::steady_clock::now() - start);
    u.growth.from = static_cast<size_t>(tracked.index.parse.frameIndex);
    u.growth.frames = state.frames;
    u.growth.parse = state.parse;
    u.growth.indexedTo = state.indexedTo;
    u.growth.vessel = state.vessel;
    tracked.tail = tailBefore(in, to);
    tracked.end = to;
    tracked.state = state.parse;
    tracked.index = openPartOf(state);
    tracked.told = LastNotice::nothing;
    u.hasFrames = true;
    u.indexed = true;
    u.state = state.parse;
}

// The whole lines appended since the last poll, into the update.
void readAppended(FollowUpdate& u, uint64_t size)
{
    StreakInput in = tracked.in;
    in.size = size;
    try {
        const uint64_t to = afterLastLineFeed(in, tracked.end, size);
        if (to == tracked.end) return;  // only part of a line so far
        if (tracked.indexed) {
            indexAppended(u, in, to);
            return;
        }
        ParseState state = tracked.state;
        state.frameIndex = 0;  // the update's frame 0 is the store's last frame
        OwnFrames frames;
        frames.arrays().forEach([](auto& arrays) { arrays.resize(1); });
        const TextSource source{&in, nullptr, to};
        framesComing = true;
        const auto start = std::chrono::steady_clock::now();
        loadText(source, tracked.end, state, planFor(to - tracked.end), frames.arrays());
        if (followOptions.afterReading)
            followOptions.afterReading(to - tracked.end, std::chrono::steady_clock::now() - start);
        state.frameIndex += tracked.state.frameIndex;
        tracked.tail = tailBefore(in, to);
        tracked.end = to;
        tracked.state = state;
        tracked.told = LastNotice::nothing;
        u.hasFrames = true;
        u.frames = std::move(frames);
        u.state = state;
    } catch (const ReadFailure& failure) {
        if (failure.error == FILE_CHANGED) {
            u.notices.push_back(formatted(MSG_FOLLOW_REWRITTEN, tracked.path.c_str()));
            closeTracked();
            readFromTheStart(u);
        } else {
            noticeOnce(u, LastNotice::unreadable, unreadableNotice(errorReason(failure.error)));
        }
    } catch (const std::bad_alloc&) {
        noticeOnce(u, LastNotice::unreadable, unreadableNotice(REASON_NO_MEMORY));
    }
}

// One poll of the file.
FollowUpdate pollFile()
{
    FollowUpdate u;
    struct stat st;
    if (::stat(tracked.path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            noticeOnce(u, LastNotice::unreadable, unreadableNotice(errorReason(errno)));
        } else if (tracked.holdsFrames) {
            // Gone: the frames stay, and a file that comes back is read anew.
            // Also when it went before the first poll, right after start-up.
            noticeOnce(u, LastNotice::gone, formatted(MSG_FOLLOW_GONE, tracked.path.c_str()));
            closeTracked();
        }
        return u;
    }
    if (!tracked.read) {
        if (tracked.told == LastNotice::gone) u.notices.push_back(formatted(MSG_FOLLOW_BACK, tracked.path.c_str()));
        readFromTheStart(u);
        return u;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const char* why = nullptr;
    if (static_cast<uint64_t>(st.st_dev) != tracked.in.device || static_cast<uint64_t>(st.st_ino) != tracked.in.inode)
        why = MSG_FOLLOW_REPLACED;
    else if (size < tracked.end)
        why = MSG_FOLLOW_SHORTER;
    else if (!tailUnchanged() || changeFound.exchange(false))
        why = MSG_FOLLOW_REWRITTEN;
    if (why != nullptr) {
        // Told once: should the new file not be readable, the polls after
        // this one read it again from the start without a word.
        u.notices.push_back(formatted(why, tracked.path.c_str()));
        closeTracked();
        readFromTheStart(u);
    } else if (size > tracked.end) {
        readAppended(u, size);
    }
    return u;
}

// One poll, unless the viewer has not committed the last one's update yet:
// it commits one update at a time, and until then there is nothing to add
// to it.  False when it did not poll.
bool pollUnlessAnUpdateWaits(std::unique_lock<std::mutex>& hold)
{
    if (updateWaits) return false;
    hold.unlock();
    FollowUpdate u = pollFile();
    hold.lock();
    if (u.hasFrames || !u.notices.empty()) {
        waitingUpdate = std::move(u);
        updateWaits = true;
    }
    framesComing = false;
    return true;
}

void wakeFollower()
{
    const uint64_t one = 1;
    if (followerWake >= 0 && ::write(followerWake, &one, sizeof one) < 0) {
        // Full, which a counter of wakes never is: nothing to do.
    }
}

void askToReadAgain()
{
    changeFound = true;
    wakeFollower();
}

// Waits until deadline, or until the follower is woken, or, when listening,
// until a change is reported; what was reported meanwhile.
Reported waitUntil(ChangeReports& reports, std::chrono::steady_clock::time_point deadline, bool listening)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd fds[2] = {{followerWake, POLLIN, 0}, {reports.fd, POLLIN, 0}};
    const nfds_t waitedFor = listening && reports.fd >= 0 ? 2 : 1;
    if (::poll(fds, waitedFor, static_cast<int>(std::clamp<long long>(ms, 0, 60000))) > 0 &&
        (fds[0].revents & POLLIN) != 0) {
        uint64_t wakes;
        if (::read(followerWake, &wakes, sizeof wakes) < 0) {
            // Taken already: the wake is seen all the same.
        }
    }
    return takeReports(reports);
}

// The follower's thread: a poll every pollInterval, since the file's size
// tells what a watch on a network file system never reports; and a poll
// SETTLE after the last reported change, or at once after a writer's close.
// While it waits for a change to settle, it takes the reports at most every
// REPORTS_AT_MOST_EVERY.  A poll that an update waiting for the viewer holds
// back comes once the viewer has taken it.
void pollUntilStopped()
{
    using clock = std::chrono::steady_clock;
    ChangeReports reports;
    clock::time_point lastPoll = clock::now();
    bool owed = false;          // a change was reported that no poll has looked at yet
    clock::time_point settled;  // when owed: its poll is due from here on
    clock::time_point taken;    // when owed: the reports were last taken then
    // What changed between the first reading and the start of the watch is
    // looked for at once.
    if (followOptions.changeReports && watchForChanges(reports, tracked.path)) {
        owed = true;
        settled = taken = lastPoll;
    }
    std::unique_lock<std::mutex> hold(followerMutex);
    while (!followerStopping) {
        clock::time_point deadline = lastPoll + followOptions.pollInterval;
        if (owed && !updateWaits) deadline = std::min(deadline, settled);
        const bool listening = !owed || clock::now() >= taken + REPORTS_AT_MOST_EVERY;
        if (!listening) deadline = std::min(deadline, taken + REPORTS_AT_MOST_EVERY);
        Reported reported;
        clock::time_point now;
        if (followOptions.betweenPolls) {
            // The test's clock: the time asked for has passed when it returns.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - lastPoll);
            hold.unlock();
            followOptions.betweenPolls(left);
            reported = takeReports(reports);
            hold.lock();
            now = std::max(clock::now(), deadline);
        } else {
            hold.unlock();
            reported = waitUntil(reports, deadline, listening);
            hold.lock();
            now = clock::now();
        }
        if (followerStopping) break;
        if (reported != Reported::nothing) {
            owed = true;
            taken = now;
            settled = reported == Reported::closed ? now : now + SETTLE;
        }
        if (changeFound && !owed) {
            // A frame the index no longer finds: the file is read again now.
            owed = true;
            taken = settled = now;
        }
        if (now < lastPoll + followOptions.pollInterval && !(owed && now >= settled)) continue;
        if (!pollUnlessAnUpdateWaits(hold)) {
            // Held back: again once the viewer wakes us, or at the next
            // interval.
            lastPoll = now;
            continue;
        }
        owed = false;
        lastPoll = clock::now();
        // The file may have been replaced, or have come.
        watchAgain(reports);
    }
    hold.unlock();
    stopWatching(reports);
}

}  // namespace

FirstFollowedReading readToFollow(StreakReadOptions options)
{
    FirstFollowedReading first;
    options.holdBackLastLine = true;
    options.readEnd = &first.end;
    first.outcome = readStreaklinesAsChosen(options);
    first.waiting = first.outcome.status == ReadOutcome::noHeaderYet ||
                    (first.outcome.status == ReadOutcome::cannotOpen && first.outcome.error == ENOENT);
    if (first.waiting) forEachFrameArray([](auto& arrays) { arrays.resize(1); });
    return first;
}

void startFollowing(const FirstFollowedReading& first, const FollowOptions& options)
{
    stopFollowing();
    closeTracked();
    followOptions = options;
    followOptions.threads = std::max(followOptions.threads, 1u);
    tracked = TrackedFile();
    tracked.path = streakFileName;
    tracked.rules = chosenIndexRules();
    changeFound = false;
    setWhenFrameChanged(askToReadAgain);
    if (!first.waiting) {
        tracked.holdsFrames = true;
        if (openStreakInput(tracked.path, OpenFor::reading, tracked.in) == 0 && tracked.in.device == first.end.device &&
            tracked.in.inode == first.end.inode) {
            tracked.end = first.end.end;
            tracked.state = first.end.state;
            // Read through the index: it goes on from where it stands.
            tracked.indexed = framesOnDemand();
            if (tracked.indexed) tracked.index = openPartOf(onDemandIndex().state);
            try {
                tracked.tail = tailBefore(tracked.in, tracked.end);
                tracked.read = true;
            } catch (const ReadFailure&) {
                closeTracked();  // changed already: read again at the first poll
            }
        } else {
            closeTracked();
        }
        // A file read at start-up that is then replaced is told of as such.
    } else {
        // The first reading told that the file is not there yet.
        tracked.told = first.outcome.status == ReadOutcome::noHeaderYet ? LastNotice::noHeader : LastNotice::notThere;
    }
    {
        const std::lock_guard<std::mutex> hold(followerMutex);
        followerStopping = false;
        updateWaits = false;
    }
    framesComing = false;
    if (followOptions.ownThread) {
        followerWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        followerThread = std::thread(pollUntilStopped);
    }
    static bool registered = false;
    if (!registered) {
        std::atexit(stopFollowing);
        registered = true;
    }
}

bool followedFramesWaiting()
{
    const std::lock_guard<std::mutex> hold(followerMutex);
    return updateWaits;
}

bool followedFramesComing()
{
    return framesComing;
}

FollowedFrames commitFollowedFrames()
{
    FollowedFrames committed;
    FollowUpdate u;
    {
        const std::lock_guard<std::mutex> hold(followerMutex);
        if (!updateWaits) return committed;
        u = std::move(waitingUpdate);
        waitingUpdate = FollowUpdate();
        updateWaits = false;
    }
    // A change reported meanwhile is read now.
    wakeFollower();
    committed.notices = std::move(u.notices);
    if (!u.hasFrames) return committed;
    if (u.reread) commitHeader(u.header);
    // A change that a frame of the index before told of is read now.
    if (u.reread) changeFound = false;
    if (u.indexed && u.reread) {
        startFramesOnDemand(std::move(u.index), u.indexedIn, chosenOnDemandPlan());
    } else if (u.indexed) {
        growFramesOnDemand(u.growth);
    } else {
        // A file read whole now, that was read through its index before.
        if (u.reread && framesOnDemand()) stopFramesOnDemand();
        commitReading(u.state, &u.frames, u.reread ? FramesCommit::replacing : FramesCommit::appending);
    }
    if (u.reread && !u.emptied) printReadingLines(ALL_READING_LINES);
    committed.storeChanged = true;
    committed.reread = u.reread;
    committed.emptied = u.emptied;
    return committed;
}

void pollFollowedFile()
{
    std::unique_lock<std::mutex> hold(followerMutex);
    pollUnlessAnUpdateWaits(hold);
}

void stopFollowing()
{
    {
        const std::lock_guard<std::mutex> hold(followerMutex);
        followerStopping = true;
    }
    wakeFollower();
    if (followerThread.joinable()) followerThread.join();
    setWhenFrameChanged(nullptr);
    {
        // A new index's file that nobody took.
        const std::lock_guard<std::mutex> hold(followerMutex);
        if (updateWaits) closeStreakInput(waitingUpdate.indexedIn);
        waitingUpdate = FollowUpdate();
        updateWaits = false;
    }
    if (followerWake >= 0) ::close(followerWake);
    followerWake = -1;
}
