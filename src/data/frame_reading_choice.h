// What the options of either program choose of how the streakline file's
// frames are read (frame_reading.h reads them so), apart from everything
// else of the reading, for the programs' tables of options.
#pragma once

#include <cstdint>
#include <string>

// What drawing a frame takes beyond its points, as the program that draws
// it knows its renderer: the renderer's own memory for the primitives of
// one picture, so many bytes a point up to a most it never goes beyond, and
// the program's own arrays for the drawing, so many bytes a point.
struct DrawingMemory {
    uint64_t rendererBytesPerPoint = 0;
    uint64_t rendererAtMost = 0;
    uint64_t arrayBytesPerPoint = 0;
};

enum class FrameReading {
    asSuits,    // whole, unless its store would not fit
    onDemand,   // --on-demand: through the index, for any file (so also with an --index named)
    wholeFile,  // --whole-file: whole, as always
};

struct FrameReadingChoice {
    FrameReading reading = FrameReading::asSuits;
    uint64_t memory = 0;        // --memory: the frames read when needed keep at most so many bytes; 0: the default
    std::string indexFile;      // --index: the index's file, read on demand; empty: the kept one in the cache folder
    // Only some frames are wanted (the exporter's --first and --last): an
    // index is worth it for any file that can have one.
    bool partOfTheFrames = false;
    // The vessel the index counts the points against: its radius about the
    // z axis and half its height, in the file's units.
    double vesselRadius = 0.0;
    double vesselHalfHeight = 0.0;
    unsigned threads = 0;       // for the index's pass and a frame needed; 0: every processor
    // What drawing a frame takes beside its points, counted in --memory;
    // nothing where no frame is drawn.
    DrawingMemory drawing;
};

