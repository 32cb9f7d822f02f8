// The folder the exported pictures go to.
#pragma once

#include <string>

// Makes the folder where it is missing, with every missing folder above it
// (as mkdir -p does, with the permissions the umask leaves of 0777), then
// creates and removes a probe file in it, so that a folder that cannot be
// made, a name that is taken by something else, or a folder that is not
// writable is reported before anything is rendered.
bool prepareOutputFolder(const std::string& folder, std::string* error);

// Removes again the folders prepareOutputFolder made, deepest first, as far
// as they are still empty; for an export that fails.  Also runs at exit
// unless keepMadeOutputFolders was called.
void removeMadeOutputFolders();

// The export is done: what it made stays.
void keepMadeOutputFolders();
