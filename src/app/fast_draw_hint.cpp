/*
 * Looks for the largest frame in the store and prints one hint on standard error when it passes
 * the limit.
 */
#include "app/fast_draw_hint.h"

#include <cstdio>

#include "data/console_text.h"
#include "data/frame_store.h"
#include "state/presentation.h"

void hintFastDraw()
{
    if (fastDraw) return;
    std::size_t largest = 0;
    for (const auto& frame : frameStreakNo)
        if (frame.size() > largest) largest = frame.size();
    // Exactly 50000 points still give no hint; an empty store leaves largest at 0 and ends here.
    if (largest <= FAST_DRAW_HINT_POINTS) return;
    std::fflush(stdout);
    consolePrintf(stderr,
                  "# Hinweis: der gr\xF6\xDF" "te Frame hat %zu Punkte; --fast-draw zeichnet sie mehrfach so schnell, "
                  "nur zeigt es, wo ein Punkt und eine Strecke gleich tief liegen, mitunter das andere der beiden "
                  "(einzelne Pixel)\n",
                  largest);
}
