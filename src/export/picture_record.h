// The record each exported PNG keeps in its text: the options that shape
// the picture and what of the data it is drawn from, so that an export with
// --skip-existing can tell a picture it would draw the same from one of
// another view or another file.  Made from the viewer's state once the
// export has set its view and read both files.
#pragma once

#include <string>
#include <vector>

// The keyword of the record's text in the PNG files.
inline constexpr char PICTURE_RECORD_KEYWORD[] = "quirlwerk-export";

// What every picture of the export shares: the options of the view, size,
// colours and drawing as the exporter reads them back (no file names, so
// that a task in another folder writes the same bytes), the header's
// numbers, the limits of the values, the frame count and the control curve.
std::string viewRecord(int width, int height);

// The record of frame's picture: the frame, viewRecord, and its points.
std::string pictureRecord(int frame, int width, int height);

// A short check sum of viewRecord, for the pieces of a movie.
std::string viewChecksum(int width, int height);

// Whether the PNG at path is complete and holds the record; with rgb, its
// pixels are read into *rgb too (false where they do not decode).
bool pictureAlreadyThere(const std::string& path, const std::string& record, int width, int height,
                         std::vector<unsigned char>* rgb);
