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

// Begins a load of a compressed file of fileBytes (0: not known, a stream),
// whose share is that of its compressed bytes read (progressRead), as the
// user sees the file's size; the text's bytes counted and parsed do not
// count there.
void progressBeginCompressed(std::FILE* stream, uint64_t fileBytes, std::chrono::milliseconds after);

// Bytes counted and bytes parsed since the last report.
void progressAdvance(uint64_t counted, uint64_t parsed);

// Compressed bytes read since the last report.
void progressRead(uint64_t bytes);

// The share of a load of totalBytes that is done once so many bytes are
// counted and so many parsed: 0 at the start, 1 when both passes are over.
double progressShare(uint64_t countedBytes, uint64_t parsedBytes, uint64_t totalBytes);

// Erases the line when it was shown.
void progressEnd();
