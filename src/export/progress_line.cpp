/*
 * Prints export progress, testing just once whether standard error is a terminal.
 */
#include "export/progress_line.h"

#include <unistd.h>

#include <cstdio>

void reportProgress(int done, int total, int frame)
{
    static const bool terminal = isatty(2) != 0;
    if (terminal) {
        std::fprintf(stderr, "\r# Frame %d: Bild %d von %d", frame, done, total);
        if (done == total) std::fputc('\n', stderr);
    } else if (done == total || (done * 10) / total != ((done - 1) * 10) / total) {
        // With total 25, picture 3 prints: 30 / 25 is 1, 20 / 25 is 0.
        std::fprintf(stderr, "# Frame %d: Bild %d von %d\n", frame, done, total);
    }
}
