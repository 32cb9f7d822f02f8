// Messages on a console: Latin-1 as it is, UTF-8 on a terminal that asks for
// it.
#include "data/console_text.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

// The user's locale's character set is UTF-8.  Asked of a locale object of
// its own, so that the program's locale, which the C library's number
// scanning and character classes follow, stays "C".
bool localeIsUtf8()
{
    static const bool utf8 = [] {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user == static_cast<locale_t>(nullptr)) return false;
        const bool is = std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
        freelocale(user);
        return is;
    }();
    return utf8;
}

bool anyHighByte(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// Writes length bytes of text, converted by convert when the stream wants UTF-8.
int writeText(std::FILE* stream, const char* text, size_t length, std::string (*convert)(const std::string&))
{
    if (consoleIsUtf8(stream) && anyHighByte(text, length)) {
        const std::string utf8 = convert(std::string(text, length));
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() ? static_cast<int>(length) : -1;
    }
    return std::fwrite(text, 1, length, stream) == length ? static_cast<int>(length) : -1;
}

bool inRange(unsigned b, unsigned low, unsigned high)
{
    return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence that starts at text[at]
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t k) -> unsigned {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
    };
    const unsigned lead = byte(0);
    // The range of the second byte, which the lead narrows; the others are
    // any continuation byte.
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!inRange(byte(1), low, high)) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!inRange(byte(k), 0x80, 0xBF)) return 0;
    return length;
}

}  // namespace

bool consoleIsUtf8(std::FILE* stream)
{
    // One answer per descriptor: 0, 1, 2 are all a program writes messages to.
    static int answers[3] = {-1, -1, -1};
    const int fd = fileno(stream);
    if (fd < 0) return false;
    if (fd > 2) return isatty(fd) == 1 && localeIsUtf8();
    if (answers[fd] < 0) answers[fd] = isatty(fd) == 1 && localeIsUtf8();
    return answers[fd] == 1;
}

std::string latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size() + latin1.size() / 8);
    for (const char c : latin1) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

std::string latin1ToUtf8KeepingUtf8(const std::string& text)
{
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 8);
    for (size_t at = 0; at < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            utf8 += text[at++];
        } else if (const size_t n = utf8SequenceAt(text, at); n > 0) {
            utf8.append(text, at, n);
            at += n;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
            ++at;
        }
    }
    return utf8;
}

int consolePrintf(std::FILE* stream, const char* format, ...)
{
    std::string utf8Format;
    const char* shown = format;
    if (consoleIsUtf8(stream) && anyHighByte(format, std::strlen(format))) {
        utf8Format = latin1ToUtf8(format);
        shown = utf8Format.c_str();
    }
    std::va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, shown, args);
    va_end(args);
    return written;
}

int consolePuts(const char* text, std::FILE* stream)
{
    return writeText(stream, text, std::strlen(text), latin1ToUtf8) < 0 ? EOF : 0;
}

int consolePutsComposed(const std::string& text, std::FILE* stream)
{
    return writeText(stream, text.data(), text.size(), latin1ToUtf8KeepingUtf8) < 0 ? EOF : 0;
}

std::string utf8ToLatin1(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const size_t n = utf8SequenceAt(text, at);
        if (n == 0) return text;
        at += n;
    }
    std::string latin1;
    latin1.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            latin1 += text[at++];
            continue;
        }
        const size_t n = utf8SequenceAt(text, at);
        // Two bytes from 0xC2 0x80 to 0xC3 0xBF are U+0080 to U+00FF.
        latin1 += n == 2 && b <= 0xC3 ? static_cast<char>(((b & 0x1F) << 6) | (text[at + 1] & 0x3F)) : '?';
        at += n;
    }
    return latin1;
}
