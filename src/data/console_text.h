// The programs' messages on a console.  Their texts are written as Latin-1
// bytes (0xD6 is the O with umlaut, 0xF6 o, 0xFC u); a terminal whose
// locale's character set is UTF-8 would show those as unreadable marks, so
// there the same texts go out in UTF-8.  Everywhere else (a pipe, a file, a
// terminal in the C locale or a Latin-1 one) the bytes stay as they are.
#pragma once

#include <cstdio>
#include <string>

// Like std::fprintf to stream, with the format's text in Latin-1: converted
// to UTF-8 when the stream is a terminal that expects UTF-8.  What the
// conversions insert (file names, the user's own bytes) goes out unchanged.
[[gnu::format(printf, 2, 3)]] int consolePrintf(std::FILE* stream, const char* format, ...);

// Like std::fputs to stream, the whole text Latin-1, with the same conversion.
int consolePuts(const char* text, std::FILE* stream);

// Like consolePuts for a text put together from the program's Latin-1 words
// and the user's bytes (file names, arguments, another program's message),
// whose parts are no longer told apart: where it is converted, what already
// is UTF-8 (a name typed on that terminal) goes out as it is.
int consolePutsComposed(const std::string& text, std::FILE* stream);

// True when text written to stream is shown as UTF-8: the stream is a
// terminal and the character set of the user's locale (LC_ALL, LC_CTYPE,
// LANG) is UTF-8.  Worked out once per stream; the program's own locale
// stays "C", so that numbers are read as before.
bool consoleIsUtf8(std::FILE* stream);

// The Latin-1 text in UTF-8: bytes below 0x80 as they are, every other as
// its two-byte sequence.
std::string latin1ToUtf8(const std::string& latin1);

// The same, except that a run of bytes that already is a well-formed UTF-8
// sequence is kept.  The program's own words never form one: an umlaut is
// followed by ASCII, never by the 0x80 ... 0xBF of a continuation.
std::string latin1ToUtf8KeepingUtf8(const std::string& text);

// The text for a font of Latin-1 glyphs: a text that is well-formed UTF-8
// decoded, each character beyond Latin-1 as '?'; any other text taken to be
// Latin-1 already and kept as it is.
std::string utf8ToLatin1(const std::string& text);
