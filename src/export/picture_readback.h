// The picture just drawn into the back buffer, as the files take it.
#pragma once

#include <vector>

// Reads the back buffer of the current window (width x height pixels) into
// *topDown as RGB, 8 bits a channel, rows from the top as PNG and ffmpeg
// take them.  Call before the buffers are swapped.
void readBackPicture(int width, int height, std::vector<unsigned char>* topDown);
