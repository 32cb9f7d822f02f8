// A progress line for long loads: on a terminal only, once a load has taken
// longer than a while, rewritten in place and erased when the load ends, so
// that nothing of it stays among the other lines.  Any thread may report.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// Begins a load of totalBytes (0: not known, a stream).  The line goes to
// stream, and only when it is a terminal; null: nowhere.
void progressBegin(std::FILE* stream, uint64_t totalBytes, std::chrono::milliseconds after);

// Bytes counted and bytes parsed since the last report.
void progressAdvance(uint64_t counted, uint64_t parsed);

// The share of a load of totalBytes that is done once so many bytes are
// counted and so many parsed: 0 at the start, 1 when both passes are over.
double progressShare(uint64_t countedBytes, uint64_t parsedBytes, uint64_t totalBytes);

// Erases the line when it was shown.
void progressEnd();
