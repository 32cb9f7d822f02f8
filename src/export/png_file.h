// One exported picture as a PNG file.
#pragma once

#include <string>

// Writes the picture (RGB, 8 bits a channel, rows from the top) as folder/name:
// into a temporary file in the folder, renamed to name once it is complete.
// On failure nothing is left behind and *error says why.
bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error);
