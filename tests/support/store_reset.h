// Back to the start-up state between reads, for tests and benchmarks that
// read several files in one process; the programs read once and never need it.
#pragma once

namespace testsupport {

// Empty arrays (their memory given back), scalars at their start values,
// and no frames read when they are needed.
void clearFrameStore();

}  // namespace testsupport
