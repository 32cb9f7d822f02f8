/* Preloaded into the viewer by the tests (LD_PRELOAD): counts the buffer
   swaps it makes, the redisplays it asks for and the timers it sets, with
   their delays (the pacing of the frames), into the file that
   QUIRLWERK_FRAME_COUNTS names, so that a test can tell at any moment whether
   frames are drawn, and how many, without looking at processor time.  Both
   calls go on to the real functions.  A program that cannot map the file
   ends at once, so that a broken set-up never reads as "nothing drawn". */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "frame_counts.h"

static struct QwFrameCounts* counts;

__attribute__((constructor)) static void mapCounts(void)
{
    const char* path = getenv(QW_FRAME_COUNTS_ENV);
    if (path == NULL || *path == '\0') return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    void* mapped = fd < 0 ? MAP_FAILED : mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    if (mapped == MAP_FAILED) {
        fprintf(stderr, "frame_counter: cannot map %s\n", path);
        _exit(125);
    }
    counts = mapped;
    __atomic_store_n(&counts->attached, 1, __ATOMIC_SEQ_CST);
}

static void* next(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        fprintf(stderr, "frame_counter: no %s after the preload\n", name);
        _exit(125);
    }
    return f;
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static void (*real)(Display*, GLXDrawable);
    if (real == NULL) *(void**)&real = next("glXSwapBuffers");
    real(display, drawable);
    if (counts != NULL) __atomic_add_fetch(&counts->swaps, 1, __ATOMIC_SEQ_CST);
}

void glutPostRedisplay(void)
{
    static void (*real)(void);
    if (real == NULL) *(void**)&real = next("glutPostRedisplay");
    if (counts != NULL) __atomic_add_fetch(&counts->redisplays, 1, __ATOMIC_SEQ_CST);
    real();
}

void glutTimerFunc(unsigned int milliseconds, void (*callback)(int), int value)
{
    static void (*real)(unsigned int, void (*)(int), int);
    if (real == NULL) *(void**)&real = next("glutTimerFunc");
    if (counts != NULL) {
        const uint64_t n = __atomic_load_n(&counts->timers, __ATOMIC_SEQ_CST);
        __atomic_store_n(&counts->timerDelays[n % QW_TIMER_DELAYS], milliseconds, __ATOMIC_SEQ_CST);
        __atomic_store_n(&counts->timers, n + 1, __ATOMIC_SEQ_CST);
    }
    real(milliseconds, callback, value);
}
