// The frame index kept in a file of its own, so that a file indexed once is
// opened at once the next time: in the user's cache folder
// ($XDG_CACHE_HOME/quirlwerk, else ~/.cache/quirlwerk) under a name made of
// the streakline file's name and absolute path, or in a file the user
// names.  Each holds the key of what it indexes: the file's size, its
// modification time, the bytes at its start and end, and what changes the
// reading (the value's column, the vessel the points are counted against,
// the compression); an index whose key is another's is made again.  An
// index is written under a temporary name beside its own and renamed, so
// that whoever opens it finds it whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "data/frame_index.h"
#include "data/streak_input.h"

// The bytes at the file's start and at its end that the key holds a check
// sum of.
inline constexpr uint64_t KEY_BYTES = uint64_t{64} << 10;

struct IndexKey {
    uint64_t size = 0;  // of the file
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    uint32_t startSum = 0, endSum = 0;  // CRC-32 of the first and of the last KEY_BYTES bytes
    int32_t valueColumn = 4;
    double vesselRadius = 0.0, vesselHalfHeight = 0.0;
    uint32_t compression = 0;

    bool operator==(const IndexKey&) const = default;
};

// The key of the open file with the rules it is indexed by.  Throws
// ReadFailure.
IndexKey keyOfFile(const StreakInput& in, const IndexRules& rules);

// The folder of kept indexes, from the environment; empty where neither
// XDG_CACHE_HOME nor HOME nor the user's home folder is known.
std::string indexFolder();

// The path of the kept index of the streakline file at streakPath in the
// folder: its name without its folder, and a check sum of its absolute path.
std::string keptIndexPath(const std::string& folder, const std::string& streakPath);

// Reads the index at path; true only where it is whole and its key is key.
bool readIndexFile(const std::string& path, const IndexKey& key, FrameIndex& index);

// Writes the index with its key to path, under a temporary name first,
// making the folders on the way; an empty text, or why it could not be
// written (in German, the reason from the system).
std::string writeIndexFile(const std::string& path, const IndexKey& key, const FrameIndex& index);
