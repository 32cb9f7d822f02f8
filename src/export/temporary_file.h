// Output written under a temporary name beside its final one and renamed when
// complete, so that a failure or an interrupt leaves no half-written file.
#pragma once

#include <string>

// Creates the file named by pattern, whose six X before the last suffixLength
// characters mkstemps replaces, with the permissions a new file of this
// process gets (mkstemps alone gives 0600).  Returns its descriptor, or -1
// with errno set; *pattern then holds the name.
int createTemporaryFile(std::string* pattern, int suffixLength);

// The folder part of a path ("." when it has none) and the rest.
void splitPath(const std::string& path, std::string* folder, std::string* name);
