/*
 * Turns the frames kept in a CounterRun into a table: a # line saying what was kept, a header row,
 * then a row per kept frame led by its index in the stream. Success is decided only after the last
 * row has been flushed.
 */
#include "csv_writer.h"

#include <cstdio>

namespace demo {

bool WriteCounterCsv(const std::string& path, const CounterRun& run) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("cannot write %s\n", path.c_str());
        return false;
    }
    const size_t ch = static_cast<size_t>(run.channels);
    // The division drops a partial frame at the end of kept, and zero channels give zero rows
    // instead of a division by zero.
    const size_t rows = ch ? run.kept.size() / ch : 0;
    if (run.stride > 1)
        std::fprintf(f,
                     "# counter frames at %lu frames/s, %d channel(s): one frame in every %lu of %llu "
                     "frames (%llu rows); frame = index in the stream\n",
                     static_cast<unsigned long>(run.rate), run.channels,
                     static_cast<unsigned long>(run.stride),
                     static_cast<unsigned long long>(run.framesRead),
                     static_cast<unsigned long long>(rows));
    else
        std::fprintf(f, "# counter frames at %lu frames/s, %d channel(s): all %llu frames\n",
                     static_cast<unsigned long>(run.rate), run.channels,
                     static_cast<unsigned long long>(run.framesRead));
    std::fprintf(f, "frame");
    for (size_t c = 0; c < ch; ++c) std::fprintf(f, ",ch%u", static_cast<unsigned>(c));
    std::fprintf(f, "\n");
    for (size_t r = 0; r < rows; ++r) {
        // With a stride of 10, row 3 is labelled frame 30.
        std::fprintf(f, "%llu", static_cast<unsigned long long>(r) * run.stride);
        for (size_t c = 0; c < ch; ++c)
            std::fprintf(f, ",%lu", static_cast<unsigned long>(static_cast<uint32_t>(run.kept[r * ch + c])));
        std::fprintf(f, "\n");
    }
    // Buffered output can fail late, on a full disk for instance, so the flush comes before the
    // error test.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    std::fclose(f);
    if (!ok) std::printf("writing %s failed\n", path.c_str());
    return ok;
}

} // namespace demo
