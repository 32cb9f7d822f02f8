// The keys of --keys, over the standard ones: jumps through time, the
// picture saved with the command that makes it again, the value of the
// point under the pointer, the colour map and the log scale.  They bind only keys the standard set leaves
// unbound; every other key does what it always does.
#pragma once

// Keyboard callback: digits and Enter jump to a frame (Backspace takes a
// digit back), s saves the picture, v reads the point under the pointer, c
// steps through the colour maps and l switches the log scale.
void extraKeyboard(unsigned char key, int x, int y);

// Special-key callback: Home and End go to the loop's first and last frame,
// Page Down and Page Up ten frames on and back within the loop.
void extraSpecial(int key, int x, int y);
