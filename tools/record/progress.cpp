/*
 * Formats a recording's live figures and final totals and prints them to stdout, with error lines
 * sent on under the program's name. A progress call turns running totals into a rate, builds text
 * that fits the width, then either rewrites the console row or prints a line of its own. Notes and
 * the summary first close a row that is still open. The open-row flag and the last time and byte
 * total are unlocked, so calls belong on one thread.
 */
#include "progress.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "tool_output.h"

namespace record {

// The limits sit just below the round numbers so that rounding cannot add a digit: 999600 gives
// "1.00M", not "1000k", and 9996000 gives "10.0M", not "10.00M".
std::string ShortCount(double v) {
    char text[32];
    if (v >= 9.995e6)
        std::snprintf(text, sizeof text, "%.1fM", v / 1e6);
    else if (v >= 999.5e3)
        std::snprintf(text, sizeof text, "%.2fM", v / 1e6);
    else if (v >= 9.995e3)
        std::snprintf(text, sizeof text, "%.0fk", v / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

std::string ProgressText(double elapsed, const std::vector<ProgressItem>& items, double mbPerSecond,
                         uint64_t lost, size_t width) {
    char head[32], tail[64];
    std::snprintf(head, sizeof head, "%7.0f s", elapsed);
    std::snprintf(tail, sizeof tail, "  %6.1f MB/s  lost %llu", mbPerSecond, static_cast<unsigned long long>(lost));
    std::string middle;
    for (const ProgressItem& item : items) {
        char text[64];
        // Capped at 99 so a full ring keeps the two-digit column.
        std::snprintf(text, sizeof text, "  %s %s/s %2.0f%%", item.name.c_str(), ShortCount(item.framesPerSecond).c_str(),
                      std::min(99.0, item.fill * 100.0));
        middle += text;
    }
    // At 79 columns, head and tail take at least 30 and an item with a five-character rate takes
    // 16: three items fit (78), a fourth switches to the totals.
    if (std::string(head).size() + middle.size() + std::string(tail).size() > width) {
        // Too many acquisitions for one line: their sum and the fullest ring.
        double rate = 0, fill = 0;
        for (const ProgressItem& item : items) {
            rate += item.framesPerSecond;
            // The maximum, since an average would hide one ring that is nearly full.
            fill = std::max(fill, item.fill);
        }
        char text[80];
        std::snprintf(text, sizeof text, "  %zu acq %s fr/s ring<=%2.0f%%", items.size(), ShortCount(rate).c_str(),
                      std::min(99.0, fill * 100.0));
        middle = text;
    }
    std::string line = head + middle + tail;
    if (line.size() > width) line.resize(width);
    return line;
}

void ErrorLine(const std::string& text) { velkaron_tools::ErrorLine("velkaron-record", text); }

Progress::Progress(bool enabled) : enabled_(enabled), console_(velkaron_tools::IsConsole(stdout)) {}

void Progress::Write(const std::string& text) {
    // One write a line: a console draws it at once.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Progress::EndLine() {
    if (open_) Write("\n");
    open_ = false;
}

void Progress::Line(double elapsed, const std::vector<ProgressItem>& items, double bytesWritten, uint64_t lost,
                    uint64_t) {
    // `bytesWritten` is a running total, so the rate covers the time since the previous call:
    // 200e6 then 500e6 a second later shows 300.0 MB/s. A repeated `elapsed` gives 0 instead of a
    // division by zero.
    const double dt = elapsed - lastElapsed_;
    const double mbps = dt > 0 ? (bytesWritten - lastBytes_) / dt / 1e6 : 0;
    lastElapsed_ = elapsed;
    lastBytes_ = bytesWritten;
    if (!enabled_) return;
    const std::string text = ProgressText(elapsed, items, mbps, lost);
    if (console_) {
        // Padded, so a shorter line covers the longer one before it.
        std::string padded = text;
        // Must match the default width of ProgressText; a smaller number would cut the text.
        padded.resize(79, ' ');
        Write("\r" + padded);
        open_ = true;
    } else {
        Write(text + "\n");
    }
}

void Progress::Note(const std::string& text) {
    if (!enabled_) return;
    EndLine();
    velkaron_tools::WriteLine(stdout, text);
}

void Progress::Summary(double seconds, const std::vector<SummaryRow>& rows, const std::string& folder,
                       const std::string& meaning) {
    if (!enabled_) return;
    EndLine();
    char line[160];
    std::snprintf(line, sizeof line, "Recorded %.1f s into ", seconds);
    // The folder is joined outside `line`, so a long path is not cut at the buffer's size.
    velkaron_tools::WriteLine(stdout, velkaron_tools::Wrap(line + folder + ":"));
    for (const SummaryRow& r : rows) {
        char gaps[32] = "";
        // Stays empty without gaps, so the row then ends at the lost count.
        if (r.gaps) std::snprintf(gaps, sizeof gaps, " in %llu gaps", static_cast<unsigned long long>(r.gaps));
        std::snprintf(line, sizeof line, "  %-15s %llu of the board's %llu frames, lost %llu%s", r.file.c_str(),
                      static_cast<unsigned long long>(r.frames), static_cast<unsigned long long>(r.boardFrames),
                      static_cast<unsigned long long>(r.lost), gaps);
        velkaron_tools::WriteLine(stdout, velkaron_tools::Wrap(line));
        if (r.notDrained) {
            std::snprintf(line, sizeof line, "  %-15s %llu stored frames are not in the file", "",
                          static_cast<unsigned long long>(r.notDrained));
            velkaron_tools::WriteLine(stdout, velkaron_tools::Wrap(line));
        }
    }
    velkaron_tools::WriteLine(stdout, velkaron_tools::Wrap(meaning));
}

} // namespace record
