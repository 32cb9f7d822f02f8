// Where the exported pictures go: PNG files, written whole or not at all, and
// a movie encoded by ffmpeg from the same pixels.
#pragma once

#include <cstddef>
#include <string>

// Creates and removes a probe file, so that a folder that is missing, not a
// folder or not writable is reported before anything is rendered.
bool checkOutputFolder(const std::string& folder, std::string* error);

// Writes the picture (RGB, 8 bits a channel, rows from the top) as folder/name:
// into a temporary file in the folder, renamed to name once it is complete.
// On failure nothing is left behind and *error says why.
bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error);

// Starts ffmpeg (the program at ffmpegPath) to encode pictures of width x
// height pixels at fps frames per second into a temporary file beside file,
// which finishMovie renames to file.
bool startMovie(const std::string& ffmpegPath, const std::string& file, int width, int height, int fps,
                std::string* error);

// Hands one picture (RGB, rows from the top, width x height x 3 bytes) to ffmpeg.
bool addMovieFrame(const unsigned char* rgb, size_t bytes, std::string* error);

// Waits for ffmpeg to finish and puts the movie in place.
bool finishMovie(std::string* error);

// Ends ffmpeg and removes the partial movie; does nothing when no movie is
// being made.  Also runs at exit, so that no exit path leaves either behind.
void abandonMovie();
