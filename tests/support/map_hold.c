/* Preloaded into the viewer by the tests (LD_PRELOAD): holds the program at
   the request that maps its window, the first time it makes one, until the
   test lets it go.  What a busy machine does now and then by chance, the
   test can then do every time: find the window before it is shown, hide it,
   or put it where it cannot be seen, as a window manager might.
   QUIRLWERK_MAP_HOLD names a folder: the preload writes the window's id to
   "held" in it ("0x1e00002\n", complete once the file has that name) and
   waits until "go" stands there, then maps the window as asked.  It waits at
   most two minutes, so that a test that has gone never leaves it held. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define MAP_HOLD_ENV "QUIRLWERK_MAP_HOLD"

static const int HOLD_POLL_US = 10000;     /* between looks for "go" */
static const int HOLD_LIMIT_POLLS = 12000; /* two minutes of them */

static void announce(const char* folder, Window window)
{
    char partial[PATH_MAX], held[PATH_MAX];
    snprintf(partial, sizeof partial, "%s/held.partial", folder);
    snprintf(held, sizeof held, "%s/held", folder);
    FILE* f = fopen(partial, "w");
    if (f == NULL) return;
    fprintf(f, "0x%lx\n", (unsigned long)window);
    fclose(f);
    rename(partial, held);
}

static void awaitGo(const char* folder)
{
    char go[PATH_MAX];
    snprintf(go, sizeof go, "%s/go", folder);
    for (int i = 0; i < HOLD_LIMIT_POLLS && access(go, F_OK) != 0; ++i) usleep(HOLD_POLL_US);
}

int XMapWindow(Display* display, Window window)
{
    static int (*real)(Display*, Window);
    static int held;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "XMapWindow");
    const char* folder = getenv(MAP_HOLD_ENV);
    if (!held && folder != NULL && *folder != '\0') {
        held = 1;
        announce(folder, window);
        awaitGo(folder);
    }
    return real(display, window);
}
