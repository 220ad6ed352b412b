// The tools' lines: within 79 columns (an 80-column console never wraps
// them), one write each (a console draws a line at once, not character by
// character), UTF-8 text shown as such on a console, errors as
// "tool: message" on stderr. And the files' UTC time stamp.
#pragma once

#include <cstdio>
#include <string>

namespace velkaron_tools {

constexpr size_t kLineWidth = 79;

// The columns `text` (UTF-8) takes: one a character, two for the wide
// East Asian ones.
size_t DisplayWidth(const std::string& text);
// `text` broken at spaces into lines of at most `width` columns, joined by
// "\n", each line after the first indented by `indent` spaces. Existing
// line ends are kept. A word wider than a line stands alone on its line.
std::string Wrap(const std::string& text, size_t width = kLineWidth, size_t indent = 2);

// Prepares stdout and stderr: when a stream is not a console its line ends
// become plain "\n" (files numpy and scripts read). True when stdout is a
// console.
bool PrepareStandardStreams();
// True when `stream` is a console.
bool IsConsole(FILE* stream);
// Writes `text` (UTF-8) to `stream` in one write, with a line end added
// when it lacks one: to a console as UTF-16 (shown right whatever its code
// page), elsewhere as the UTF-8 bytes.
void WriteLine(FILE* stream, const std::string& text);
// "tool: message" on stderr, wrapped, one write a line; stdout is flushed
// first so the lines stay in order.
void ErrorLine(const std::string& tool, const std::string& message);

// The time now, UTC, ISO 8601 with milliseconds ("2027-01-04T04:16:18.123Z").
std::string UtcStamp();

} // namespace velkaron_tools
