// The streakline file's index for the tasks of a job array: where it lies,
// whether one of the file as it is now lies there, and --make-index, which
// makes only it, once, before the tasks that read their frames through it.
#pragma once

#include <string>

#include "export/export_options.h"

// The index's file: the one --index names, else the kept one in the cache
// folder; empty where there is none.
std::string indexFileOf(const ExportOptions& o);

// True when indexFileOf(o) holds an index of o's streakline file as it is
// now, read with o's options (the value column).
bool indexIsThere(const ExportOptions& o);

// --make-index: reads o's streakline file through its index, made and kept
// where it is missing or of another file, and says on standard output where
// it lies.  Returns the exit status: 0, 1 where it could not be kept, 2
// where the file cannot be read from the middle; a file that cannot be read
// ends the process as the viewer's reading does.
int makeIndexOnly(const ExportOptions& o);
