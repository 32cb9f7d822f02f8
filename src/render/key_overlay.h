// What the keys of --keys show over the picture: the digits typed towards a
// jump, and the mark on the point whose value was read.  Drawn after the
// picture is complete, so that a saved picture holds neither.
#pragma once

// Draws the typed digits at the upper-left corner and the mark with its
// value, where there are any; leaves the GL state as the scene expects it.
void drawKeyOverlay();
