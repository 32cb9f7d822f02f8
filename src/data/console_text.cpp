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

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at text[i], or 0 when none starts there.
size_t utf8SequenceAt(const std::string& text, size_t i)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n;
    unsigned lowest;  // smallest code point of that length, so overlong forms do not count
    if (b >= 0xC2 && b <= 0xDF) n = 2, lowest = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, lowest = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, lowest = 0x10000;
    else return 0;
    if (i + n > text.size()) return 0;
    unsigned code = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

bool anyHighByte(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// Writes length bytes of text, converted when the stream wants UTF-8.
int writeText(std::FILE* stream, const char* text, size_t length)
{
    if (consoleIsUtf8(stream) && anyHighByte(text, length)) {
        const std::string utf8 = latin1ToUtf8(std::string(text, length));
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() ? static_cast<int>(length) : -1;
    }
    return std::fwrite(text, 1, length, stream) == length ? static_cast<int>(length) : -1;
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

std::string latin1ToUtf8(const std::string& text)
{
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t sequence = utf8SequenceAt(text, i);
        if (b < 0x80 || sequence > 1) {
            const size_t n = sequence > 1 ? sequence : 1;
            utf8.append(text, i, n);
            i += n;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
            ++i;
        }
    }
    return utf8;
}

int consolePrintf(std::FILE* stream, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (!consoleIsUtf8(stream)) {
        const int written = std::vfprintf(stream, format, args);
        va_end(args);
        return written;
    }
    std::va_list again;
    va_copy(again, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    if (length < 0) return length;
    return writeText(stream, text.data(), text.size());
}

int consolePuts(const char* text, std::FILE* stream)
{
    return writeText(stream, text, std::strlen(text)) < 0 ? EOF : 0;
}
