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

// Stops the builder's work and gives both frames' arrays back.  Whoever
// changes the store other than by adding points to a frame (reading another
// file) calls it first: the builder reads the store while the drawing
// thread goes on.
void releaseTracerArrays();

// The bytes both frames' arrays hold now, room kept for later frames included.
std::size_t tracerArrayBytes();

// What became of the calls of tracerArraysFor, for the benchmark and the tests.
struct TracerArrayCounts {
    uint64_t kept = 0;      // the arrays made before were still right
    uint64_t prepared = 0;  // the builder had them ready
    uint64_t awaited = 0;   // the builder was making them; the call waited for the rest
    uint64_t madeHere = 0;  // made on the drawing thread
};
TracerArrayCounts tracerArrayCounts();
