/*
 * Measures UTF-8 text in console columns, breaks it into lines and writes them to a console or a
 * file. Wrap cuts its text at the line ends and hands each paragraph to WrapParagraph, which
 * measures the words with DisplayWidth. ErrorLine wraps a message and passes it piece by piece to
 * WriteLine. WriteLine asks IsConsole at every call, so nothing is remembered between calls;
 * PrepareStandardStreams changes the mode of the streams themselves and belongs before the first
 * output.
 */
#include "tool_output.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <io.h>

#include "unicode_names.h"

namespace velkaron_tools {

namespace {

// The code point starting at text[i], and the bytes it takes.
uint32_t DecodeAt(const std::string& text, size_t i, size_t& length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text counts as a single byte, as a stray continuation
    // byte does. The loop below then stays inside the text, and DisplayWidth still moves on by
    // one.
    if (i + length > text.size()) length = 1;
    if (length == 1) return c;
    // The shifted mask keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3
    // and 4. "中" is E4 B8 AD: 0xE4 & 0x0F gives 4, then 0x138, then 0x4E2D, which IsWide counts as
    // two columns.
    uint32_t cp = c & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

bool IsWide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Appends one paragraph (no line end in it) wrapped. Its leading spaces
// stay (an indented line stays indented); spaces between words become one.
void WrapParagraph(const std::string& text, size_t width, size_t indent, std::string& out) {
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return;
    out.append(at, ' ');
    size_t column = at;
    bool lineHasWord = false;
    while (at != std::string::npos && at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        const size_t w = DisplayWidth(word);
        // The 1 is the space before the word. With width 79 and column 70, a word of 8 still fits
        // (70 + 1 + 8 = 79) and one of 9 goes to the next line. The first word is never broken
        // before, however wide it is.
        if (lineHasWord && column + 1 + w > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (lineHasWord) {
            out += ' ';
            ++column;
        }
        out += word;
        column += w;
        lineHasWord = true;
        at = text.find_first_not_of(' ', end);
    }
}

} // namespace

size_t DisplayWidth(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const uint32_t cp = DecodeAt(text, i, length);
        columns += IsWide(cp) ? 2 : 1;
        i += length;
    }
    return columns;
}

std::string Wrap(const std::string& text, size_t width, size_t indent) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        std::string paragraph;
        WrapParagraph(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width,
                      indent, paragraph);
        out += paragraph;
        // Text that ends in "\n" has an empty last paragraph, so its line end is kept and nothing
        // follows it.
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool IsConsole(FILE* stream) {
    DWORD mode = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // GetConsoleMode fails on the handle of a file or a pipe; that failure is the test, and the
    // mode itself is not used.
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool PrepareStandardStreams() {
    const bool console = IsConsole(stdout);
    if (!console) _setmode(_fileno(stdout), _O_BINARY);
    if (!IsConsole(stderr)) _setmode(_fileno(stderr), _O_BINARY);
    return console;
}

void WriteLine(FILE* stream, const std::string& text) {
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    if (IsConsole(stream)) {
        // WriteConsoleW bypasses the stream's buffer, so text still waiting there has to go out
        // first or it would appear after this line.
        std::fflush(stream);
        const std::wstring wide = Utf8ToWide(line);
        DWORD written = 0;
        WriteConsoleW(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), wide.data(),
                      static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void ErrorLine(const std::string& tool, const std::string& message) {
    std::fflush(stdout);
    const std::string text = Wrap(tool + ": " + message);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        WriteLine(stderr, text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string UtcStamp() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

} // namespace velkaron_tools
