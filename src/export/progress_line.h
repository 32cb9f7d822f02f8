// The exporter's progress on standard error.
#pragma once

// Picture done of total, showing frame: rewritten in place on a terminal,
// otherwise one line each tenth of the way.
void reportProgress(int done, int total, int frame);
