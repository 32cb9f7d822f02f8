// The vessel the scene shows around the tracers, in scene units (those of
// the streakline file's coordinates): a closed cylinder about the z axis,
// with z = 0 at its mid-height.  The models draw it in single precision.
#pragma once

inline constexpr double VESSEL_RADIUS = 0.05;
inline constexpr double VESSEL_HALF_HEIGHT = 0.06;  // the lid at +, the floor at - this
