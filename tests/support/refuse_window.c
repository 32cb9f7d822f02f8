/* Preloaded into the viewer by a test (LD_PRELOAD): glutCreateWindow creates
   nothing and returns 0, the identifier of no window, as when the window
   system refuses the window.  It says so on standard error, so that the test
   sees that the program got this far. */
#include <stdio.h>

int glutCreateWindow(const char* title)
{
    (void)title;
    fputs("refuse_window: no window\n", stderr);
    return 0;
}
