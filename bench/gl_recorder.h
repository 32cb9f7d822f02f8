// Recording of the GL calls made while recording is on.  Linked into
// record_frame only: its definitions of the GL functions stand in front of
// libGL's for the whole program (freeglut included), note each call and
// pass it on.
#pragma once

#include "frame_calls.h"

namespace bench {

void startRecording(FrameCalls* into);
void stopRecording();

}  // namespace bench
