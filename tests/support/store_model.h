// What reading a streakline file must give, worked out from its bytes by a
// plain pass of its own that shares no code with the reader: the line texts,
// the store and the printed lines.  The tests and the fuzz targets compare the
// reader with it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store_snapshot.h"

namespace testsupport {

// The texts of the lines: the bytes split at LF; a CR right before an LF, or
// at the very end of a last line that has no LF, belongs to the line end.
// Bytes after the last LF make a last line.  A line whose text is empty is
// blank; every other line after the header is a data line.
std::vector<std::string> lineTexts(const std::string& bytes);

// The bytes with everything but printable ASCII escaped, at most limit of
// them, for a failure's message.
std::string escaped(const std::string& bytes, size_t limit = 3000);

// The store that reading the bytes must leave.
StoreSnapshot expectedStore(const std::string& bytes);

// What reading them must print when the file is named fileName.
std::string expectedMessages(const std::string& bytes, const std::string& fileName);

// Empty when the store keeps the frame store's invariants: frameCount + 1
// frames in each of the five arrays, five equal lengths in every frame, no
// streak number below 1, and the limits as the values define them.  Else the
// first broken one, in words.
std::string invariantFault(const StoreSnapshot& store);

}  // namespace testsupport
