// The mouse and keys of --timebar, over the standard ones (and those of
// --keys): a left press on the time bar goes to the frame under the pointer
// and pauses, a drag from there scrubs through the frames; the wheel steps
// a frame anywhere in the window; + - * b change the speed and direction of
// play.  Every other press, drag and key does what it always does.
#pragma once

// Mouse callback: a left press that begins on the bar and its release
// belong to the bar; a wheel notch (freeglut's buttons 3 and 4) steps a
// frame on or back and pauses, leaving a drag in progress as it is;
// everything else goes to the standard callback.
void timebarMouse(int button, int state, int x, int y);

// Motion callback: while a press on the bar is held, the frame under the
// pointer; otherwise the standard drag.
void timebarMotion(int x, int y);

// Keyboard callback: the speed keys, then those of the keys underneath.
void timebarKeyboard(unsigned char key, int x, int y);

// Installs the three over the viewer's; withKeys: the keys underneath are
// those of --keys.
void registerTimebarCallbacks(bool withKeys);
