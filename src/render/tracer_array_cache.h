// The vertex arrays of the frame shown, and of the one expected next, made
// on a thread of their own while the frame shown is drawn.  Two frames'
// arrays at most, whatever the file holds.  Called from the drawing thread
// only; needs no window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/tracer_arrays.h"

// The arrays of frame, with the colours of the current scale: those made
// before when the frame still has as many points and the scale is the same,
// else those the builder made or is making for it (waiting at most for the
// rest of that build), else made here and now.  Null when the frame is left
// to the drawing point by point (too many points, or no room for them).
// Valid until the next call of any function here.
const TracerArrays* tracerArraysFor(int frame);

// Has the builder make the arrays of frame, unless they are made already
// or being made; a build for another frame still running is given up.
void prepareTracerArrays(int frame);

// True when the builder has the arrays of frame ready, as they are now.
bool tracerArraysReady(int frame);

// The builder reads the frame it makes arrays for while the drawing thread
// goes on.  Whoever changes the frames' points calls this first: it gives up
// the build running and returns once the builder reads nothing more; the
// arrays made stay (they are made again where a frame gained points), and
// the next prepareTracerArrays sets the builder going again.
void holdTracerBuilder();

// Holds the builder and gives both frames' arrays back: for a store read
// anew, whose frames may have as many points as before.
void releaseTracerArrays();

// The bytes both frames' arrays hold now, room kept for later frames included.
std::size_t tracerArrayBytes();

// What became of the calls of tracerArraysFor, for the benchmark and the tests.
struct TracerArrayCounts {
    uint64_t kept = 0;      // the arrays made before were still right
    uint64_t prepared = 0;  // the builder had them ready
    uint64_t awaited = 0;   // the builder was making them; the call waited for the rest
    uint64_t madeHere = 0;  // made on the drawing thread
    uint64_t begun = 0;     // builds the builder thread began, given up or not
};
TracerArrayCounts tracerArrayCounts();
