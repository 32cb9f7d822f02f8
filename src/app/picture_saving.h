// The pictures the s key of --keys saves: each as a new PNG file in the
// working directory, named after the streakline file and its frame, with
// the quirlwerk-export command line that makes the same picture and the
// viewer's that reopens it printed beside its name.
#pragma once

#include <string>
#include <vector>

// "run_frame_00042" for run.dat (in any folder, with any extension) and frame 42.
std::string savedPictureStem(const std::string& streakFile, int frame);

// The text in single quotes, as a POSIX shell reads it back unchanged.
std::string shellQuoted(const std::string& text);

// The exporter's options that make the picture of frame in a window of
// width x height pixels as the viewer would draw it now: one for each piece
// of the viewer's state that the picture depends on beyond the two files,
// where the exporter's default is not the same already.  Numbers are
// written so that the exporter reads back the very float and double values
// the viewer holds.
std::vector<std::string> exportPictureOptions(int frame, int width, int height);

// The viewer's options that open the window on that picture, paused: the
// same pieces of state under the same names, the frame as --frame.
std::vector<std::string> viewerPictureOptions(int frame, int width, int height);

// The whole command line: the exporter, the streakline file and the output
// folder, quoted for the shell, then exportPictureOptions.
std::string exportCommandLine(const std::string& program, const std::string& streakFile, const std::string& folder,
                              int frame, int width, int height);

// The viewer's command line that reopens the view: the viewer (program),
// viewerPictureOptions and the streakline file, quoted for the shell.
std::string viewerCommandLine(const std::string& program, const std::string& streakFile, int frame, int width,
                              int height);

// Display callback under --keys: the picture, saved once for every s
// pressed since the last one, then the typed digits and the value mark over it.
void displayWithKeys();

// Installs the key and display callbacks of --keys over the standard ones.
void registerKeyCallbacks();
