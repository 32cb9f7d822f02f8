/* The file a program preloaded with frame_counter.so counts into, shared by
   the preload (C) and the tests that read it (C++).  QUIRLWERK_FRAME_COUNTS
   names the file; it holds one struct QwFrameCounts, zero when created. */
#ifndef QUIRLWERK_FRAME_COUNTS_H
#define QUIRLWERK_FRAME_COUNTS_H

#include <stdint.h>

struct QwFrameCounts {
    uint64_t attached;    /* 1 once the program has mapped the file */
    uint64_t swaps;       /* glXSwapBuffers calls that have returned: pictures shown */
    uint64_t redisplays;  /* glutPostRedisplay calls: pictures asked for */
    uint64_t timers;      /* glutTimerFunc calls: timers asked for */
    uint64_t longestTimer;  /* the longest delay a timer was asked for, ms */
};

#define QW_FRAME_COUNTS_ENV "QUIRLWERK_FRAME_COUNTS"

#endif
