// How much memory the process may still take: what the system has available,
// within the memory limit of the control group it runs in (cgroup v2's
// memory.max, or v1's limit, of its group and of every group above it, as a
// batch scheduler sets them) and within its address space limit; the memory
// the frames read when they are needed may keep by default; and sizes as
// the options write them ("2G").
#pragma once

#include <cstdint>
#include <string>

struct MemoryRoom {
    uint64_t systemAvailable = UINT64_MAX;  // the system's MemAvailable
    uint64_t groupLimit = UINT64_MAX;       // the lowest limit of the process's control groups; UINT64_MAX: none
    uint64_t groupAvailable = UINT64_MAX;   // what the groups leave below their limits
    uint64_t addressSpaceLeft = UINT64_MAX;  // below RLIMIT_AS
    // The least of them: what the process may take now.
    uint64_t available() const;
};

// The room as the system tells it now.
MemoryRoom memoryRoom();

// The same from the files of another root (a folder that holds
// proc/meminfo, proc/self/cgroup, proc/self/mountinfo and the control
// groups' folders under their mount points), for tests; no address space
// limit.
MemoryRoom memoryRoomUnder(const std::string& root);

// The memory that frames read when they are needed keep by default: a
// quarter of what the process may take, so that most of the machine (and of
// a batch job's limit) stays free.  A frame larger than that is read all
// the same, and given up when another is needed.
uint64_t defaultFrameMemory(const MemoryRoom& room);

// The memory a whole file's store may take: seven eighths of what the
// process may take, the rest for the window, the drawing and the program.
uint64_t wholeStoreMemory(const MemoryRoom& room);

// A size as --memory takes it: a number of bytes, or of K, M, G or T
// (powers of 1024; also KB, MB, GB, TB, KiB, ..., any case), with a
// fraction if wanted ("1.5G"); at least 1 byte.  False for anything else.
bool readMemorySize(const std::string& text, uint64_t* bytes);

// A size for a message: "2.0 GB", "512 MB", "20 KB", in powers of 1024.
std::string memorySizeText(uint64_t bytes);
