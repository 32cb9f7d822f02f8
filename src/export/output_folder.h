// The folder the exported pictures go to.
#pragma once

#include <string>

// Creates and removes a probe file, so that a folder that is missing, not a
// folder or not writable is reported before anything is rendered.
bool checkOutputFolder(const std::string& folder, std::string* error);
