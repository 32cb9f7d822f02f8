// The folders the exported pictures and the movie go to, and what an
// export killed outright left in them.
#pragma once

#include <string>
#include <vector>

// Makes the folder where it is missing, with every missing folder above it
// (as mkdir -p does, with the permissions the umask leaves of 0777), so that
// a folder that cannot be made, or a name that is taken by something else,
// is reported before anything is rendered; label names the folder in the
// message ("Filmordner").
bool makeMissingFolders(const std::string& folder, const std::string& label, std::string* error);

// The folder of the pictures: made as makeMissingFolders does, then a probe
// file is created and removed in it, so that a folder that is not writable
// is reported too.
bool prepareOutputFolder(const std::string& folder, std::string* error);

// Removes again the folders made here, deepest first, as far as they are
// still empty; for an export that fails or is interrupted.  Safe in a signal
// handler: it frees nothing.  Also runs at exit unless keepMadeOutputFolders
// was called.
void removeMadeOutputFolders();

// The export is done: what it made stays.
void keepMadeOutputFolders();

// Removes the temporary files that an export killed outright (so that it
// could not take them away) left for the pictures of the given names in
// folder and for movieFile (empty: none).  Returns how many went.
int removeLeftTemporaries(const std::string& folder, const std::vector<std::string>& pictures,
                          const std::string& movieFile);

// Frame files (frame_NNNNN.png) in a folder that an export of the frames
// first, first + stride, ... up to last does not write: left by an earlier
// export of other frames, which a movie made from the folder would mix in.
struct StaleFrames {
    long long count = 0;
    long long lowest = -1, highest = -1;  // the frames of the first and last of them
};
StaleFrames staleFrameFiles(const std::string& folder, int first, int last, int stride);
