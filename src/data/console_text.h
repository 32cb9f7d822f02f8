// The programs' messages on a console.  Their texts are written as Latin-1
// bytes (0xD6 is the O with umlaut, 0xF6 o, 0xFC u); a terminal whose
// locale's character set is UTF-8 would show those as unreadable marks, so
// there the same texts go out in UTF-8.  Everywhere else (a pipe, a file, a
// terminal in the C locale or a Latin-1 one) the bytes stay as they are.
#pragma once

#include <cstdio>
#include <string>

// Like std::fprintf to stream, the text it makes converted to UTF-8 when the
// stream is a terminal that expects UTF-8 (see latin1ToUtf8).
[[gnu::format(printf, 2, 3)]] int consolePrintf(std::FILE* stream, const char* format, ...);

// Like std::fputs to stream, with the same conversion.
int consolePuts(const char* text, std::FILE* stream);

// True when text written to stream is shown as UTF-8: the stream is a
// terminal and the character set of the user's locale (LC_ALL, LC_CTYPE,
// LANG) is UTF-8.  Worked out once per stream; the program's own locale
// stays "C", so that numbers are read as before.
bool consoleIsUtf8(std::FILE* stream);

// The text in UTF-8: bytes below 0x80 as they are, every other byte as the
// two-byte sequence of its Latin-1 character, except where bytes already
// form a UTF-8 sequence (a file name the user typed on a UTF-8 terminal):
// those stay.  No Latin-1 text of the programs' own forms one.
std::string latin1ToUtf8(const std::string& text);
