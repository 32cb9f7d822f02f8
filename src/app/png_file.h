// Pictures as PNG files: the back buffer read back as the files take it,
// and files written under a temporary name beside their final one, so that a
// failure or an interrupt leaves no half-written file.  The viewer's saved
// pictures and the exporter's use the same code, so that they agree pixel
// for pixel.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Reads the back buffer of the current window (width x height pixels) into
// *topDown as RGB, 8 bits a channel, rows from the top as PNG and ffmpeg
// take them.  Call before the buffers are swapped.
void readBackPicture(int width, int height, std::vector<unsigned char>* topDown);

// A text kept in a PNG file, in a tEXt chunk after the image header: a
// keyword of 1 to 79 printable Latin-1 characters and a text without NUL.
struct PngText {
    std::string keyword;
    std::string text;
};

// Writes the picture (RGB, 8 bits a channel, rows from the top) as folder/name:
// into a temporary file in the folder, renamed to name once it is complete,
// replacing what stood there; with the text where one is given.  On failure
// nothing is left behind and *error says why.
bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error, const PngText* text = nullptr);

// Reads a PNG file whole and finds the text of keyword in it.  False when
// the file cannot be read, is no complete PNG file (every chunk whole, with
// its check sum, up to the end chunk) or holds no such text.  With rgb, the
// pixels too, as writePngFile takes them (false where they do not decode).
bool readPngFile(const std::string& path, const std::string& keyword, std::string* text, int* width, int* height,
                 std::vector<unsigned char>* rgb = nullptr);

// Writes the picture as a new file in folder, under the first of
// candidate(1), candidate(2), ... at which nothing stands; an empty
// candidate passes its number over.  Never replaces a file, not even one
// that another process makes at the same moment: the complete file is
// linked to its name, which fails where the name is taken.  Returns the
// name, or an empty text with *error.
std::string writeNewPngFile(const std::string& folder, const std::function<std::string(int)>& candidate, int width,
                            int height, const unsigned char* rgb, std::string* error);

// Creates a hidden file beside path, for what is written under a temporary
// name and renamed when complete: ".NAME.XXXXXX", the six X made unique, or
// with a tag ".STEM.TAG-XXXXXX.EXT", path's extension kept last (ffmpeg picks
// a movie's container from it).  With the permissions a new file of this
// process gets (mkstemps alone gives 0600).  Returns its descriptor, or -1
// with errno set; *temporary holds its name.
int createHiddenBeside(const std::string& path, const char* tag, std::string* temporary);

// Whether name (without a folder) is one that createHiddenBeside(path, tag)
// may have given, for files that a process killed outright left behind.
bool isHiddenBeside(const std::string& name, const std::string& path, const char* tag);

// The folder part of a path ("." when it has none) and the rest.
void splitPath(const std::string& path, std::string* folder, std::string* name);
