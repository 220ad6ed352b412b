// The recorder's lines on stdout: one progress line a second within 79
// columns (rewritten in place on a console, a plain line each when stdout
// is a file or a pipe), notes, and the summary at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

struct ProgressItem {
    std::string name;        // "c1", "d2"
    double framesPerSecond = 0;
    double fill = 0;         // ring fill, 0..1
};

struct SummaryRow {
    std::string name, file;
    uint64_t frames = 0, boardFrames = 0, lost = 0, gaps = 0, notDrained = 0;
};

// "1.00M", "250k", "12": a rate in at most five characters.
std::string ShortCount(double value);
// The progress line's text (no line end), at most `width` columns.
std::string ProgressText(double elapsed, const std::vector<ProgressItem>& items, double mbPerSecond,
                         uint64_t lost, size_t width = 79);

class Progress {
public:
    explicit Progress(bool enabled);
    void Line(double elapsed, const std::vector<ProgressItem>& items, double bytesWritten, uint64_t lost,
              uint64_t checkpoints);
    void Note(const std::string& text);
    void Summary(double seconds, const std::vector<SummaryRow>& rows, const std::string& folder,
                 const std::string& meaning);

private:
    void Write(const std::string& text);
    void EndLine();
    bool enabled_;
    bool console_;
    bool open_ = false;  // a progress line waits to be rewritten
    double lastElapsed_ = 0, lastBytes_ = 0;
};

// "velkaron-record: <text>" on stderr, wrapped.
void ErrorLine(const std::string& text);

} // namespace record
