// The follower of a streakline file that a running simulation appends to.
// After the first reading, a thread of its own looks at the file's size
// twice a second (a file written on another host over NFS or Lustre
// tells nothing to inotify), and sooner where the file system reports a
// change (inotify, a short while after the last write, at once when the
// writer closes the file), and reads what was appended, in whole lines,
// into frames beside the store.  The viewer commits them to the
// store on its own thread, between two pictures, so that no picture waits
// for a reading.
//
// Whatever the writes were, the store ends up as one reading of the whole
// file would leave it: appended lines go on where the last line stopped,
// with the streak and frame it was in.  A last line without its LF is held
// back until the LF comes.  A file that shrinks, is rewritten or replaced
// (another inode under the name) is read again from the start; one that
// disappears keeps the frames read, and is read again when it comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/streakline_reader.h"

// The first reading of a file to follow: a last line without its LF is held
// back, and a file that is not there yet, or has no whole header line yet,
// is waited for.
struct FirstFollowedReading {
    ReadOutcome outcome;
    // The file is not there yet, or has no whole header line yet: the store
    // holds one empty frame, and the follower reads the file when it comes.
    bool waiting = false;
    ReadEnd end;  // unless waiting, where the reading ended
};

// Reads streakFileName into the store with the options, as the first
// reading of a followed file; prints what readStreaklinesWith prints.  A
// failure other than waiting is for the caller to tell.
FirstFollowedReading readToFollow(StreakReadOptions options);

// Between two looks at the file's size, as the follower takes them unless
// told otherwise.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{500};

struct FollowOptions {
    unsigned threads = 1;  // for reading what was appended
    // A thread of its own polls the file; without one (for tests), the
    // caller does, through pollFollowedFile.
    bool ownThread = true;
    // Called in the middle of each reading of an append, between its two
    // passes, on the follower's thread; for tests that hold it there.
    std::function<void()> whileReading;
    // The file system's reports of changes wake the follower (off: only the
    // look every pollInterval, as on a network file system).
    bool changeReports = true;
    std::chrono::milliseconds pollInterval = POLL_INTERVAL;
    // Called on the follower's thread after each reading of what was
    // appended, with its bytes and the time their parse took; for the
    // benchmark.  Null: nothing.
    std::function<void(uint64_t bytes, std::chrono::nanoseconds parse)> afterReading;
    // Called on the follower's thread in place of its sleep until its next
    // poll is due, with the time it would sleep; for tests that give it a
    // clock of their own: when it returns, that time has passed.  It should
    // return soon: the follower is stopped only between two calls.
    std::function<void(std::chrono::milliseconds)> betweenPolls;
};

// Starts following streakFileName after its first reading, on a thread of
// its own.
void startFollowing(const FirstFollowedReading& first, const FollowOptions& options);

// What committing the follower's frames did.
struct FollowedFrames {
    bool storeChanged = false;  // points or frames came, or the file was read again
    bool reread = false;        // the store now holds a reading from the start (its lines are printed)
    bool emptied = false;       // with reread: the file was begun anew and has no whole header yet
    // Lines for standard error, in the order they came: the file is not
    // there, went, came back, could not be read.  Latin-1, with the file's
    // name as it was given.
    std::vector<std::string> notices;
};

// True when the follower has read something that commitFollowedFrames would
// commit; whoever reads the store on other threads stops before it does.
bool followedFramesWaiting();

// True while the follower reads what it found: frames may wait soon.
bool followedFramesComing();

// On the viewer's thread: commits to the store what the follower has read
// since the last call, and prints a reading from the start as the first
// reading was printed.  Cheap when nothing came.
FollowedFrames commitFollowedFrames();

// One poll of the file now, on the caller's thread, when the follower has
// no thread of its own; what it finds waits for commitFollowedFrames.
void pollFollowedFile();

// Ends the follower's thread.
void stopFollowing();
