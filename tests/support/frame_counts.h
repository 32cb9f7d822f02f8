/* The file a program preloaded with frame_counter.so counts into, shared by
   the preload (C) and the tests that read it (C++).  QUIRLWERK_FRAME_COUNTS
   names the file; it holds one struct QwFrameCounts, zero when created. */
#ifndef QUIRLWERK_FRAME_COUNTS_H
#define QUIRLWERK_FRAME_COUNTS_H

#include <stdint.h>

#define QW_TIMER_DELAYS 64  /* the latest timers' delays held */

struct QwFrameCounts {
    uint64_t attached;    /* 1 once the program has mapped the file */
    uint64_t swaps;       /* glXSwapBuffers calls that have returned: pictures shown */
    uint64_t redisplays;  /* glutPostRedisplay calls: pictures asked for */
    uint64_t timers;      /* glutTimerFunc calls: timers asked for */
    /* The milliseconds of timer call n (from 0) at [n % QW_TIMER_DELAYS],
       written before the count moves on. */
    uint32_t timerDelays[QW_TIMER_DELAYS];
};

#define QW_FRAME_COUNTS_ENV "QUIRLWERK_FRAME_COUNTS"

#endif
