#include "svg_plot.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace demo {

namespace {

const char* const kChannelColors[8] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                       "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
const char* const kCountColor = "#6b7b8c";
const char* const kCountUpColor = "#ff7f0e";
const char* const kStopColor = "#d62728";
const char* const kTimerColor = "#333333";

constexpr double kWidth = 1100;
constexpr double kLeft = 120, kRight = 30, kTop = 118, kBottom = 64, kGap = 24;

// A step of 1, 2 or 5 times a power of ten that splits `range` into about
// `parts` parts.
double NiceStep(double range, int parts) {
    if (!(range > 0)) return 1;
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

std::string Compact(double v, double magnitude) {
    char text[32];
    if (v == 0) return "0";
    if (magnitude >= 1e6)
        std::snprintf(text, sizeof text, "%gM", v / 1e6);
    else if (magnitude >= 1e4)
        std::snprintf(text, sizeof text, "%gk", v / 1e3);
    else
        std::snprintf(text, sizeof text, "%g", v);
    return text;
}

struct Svg {
    std::string text;
    void Add(const char* format, ...);
};

void Svg::Add(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

} // namespace

bool WriteCounterSvg(const std::string& path, const CounterRun& run, int16_t timerMs) {
    const int ch = run.channels;
    const size_t rows = ch > 0 ? run.kept.size() / static_cast<size_t>(ch) : 0;
    const double panelHeight = ch <= 3 ? 170 : ch <= 5 ? 130 : 100;
    const double height = kTop + ch * panelHeight + (ch - 1) * kGap + kBottom;
    const double plotWidth = kWidth - kLeft - kRight;
    const double rate = run.rate ? run.rate : 1;
    const double duration = std::max(run.framesRead / rate, 1e-3);
    const double xStep = NiceStep(duration, 8);
    auto X = [&](double seconds) { return kLeft + plotWidth * seconds / duration; };

    Svg s;
    s.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    s.Add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
          "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n",
          kWidth, height, kWidth, height);
    s.Add("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", kWidth, height);
    s.Add("<text x=\"%.0f\" y=\"26\" font-size=\"18\" font-weight=\"bold\">Velkaron demo: counter "
          "channels over time</text>\n",
          kLeft);
    s.Add("<text x=\"%.0f\" y=\"46\" fill=\"#444\">%d channel(s), %lu frames/s, %llu frames in "
          "%.2f s of sampling; line drawn through one frame in %lu; every frame checked in order</text>\n",
          kLeft, ch, static_cast<unsigned long>(run.rate),
          static_cast<unsigned long long>(run.framesRead), duration,
          static_cast<unsigned long>(run.stride * std::max<size_t>(1, rows / 2000 + 1)));

    // Legend.
    double lx = kLeft;
    double ly = 68;
    for (int c = 0; c < ch; ++c) {
        s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"3\"/>",
              lx, ly - 4, lx + 22, ly - 4, kChannelColors[c]);
        s.Add("<text x=\"%.1f\" y=\"%.1f\">ch%d</text>\n", lx + 27, ly, c);
        lx += 62;
    }
    lx = kLeft;
    ly += 20;
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.2\" "
          "stroke-dasharray=\"4 3\"/>",
          lx, ly - 4, lx + 22, ly - 4, kCountColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">sampling-count event (every %lu frames)</text>\n", lx + 27, ly,
          static_cast<unsigned long>(run.samplingCountEvery));
    lx += 300;
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>",
          lx, ly - 4, lx + 22, ly - 4, kCountUpColor);
    uint64_t countUpFrame = 0;
    for (const EventMark& m : run.marks)
        if (m.kind == MarkKind::CountUp) countUpFrame = m.frame;
    s.Add("<text x=\"%.1f\" y=\"%.1f\">count-up ch0 (frame %llu)</text>\n", lx + 27, ly,
          static_cast<unsigned long long>(countUpFrame));
    lx += 215;
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>",
          lx, ly - 4, lx + 22, ly - 4, kStopColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">sampling stop</text>\n", lx + 27, ly);
    lx += 125;
    s.Add("<path d=\"M%.1f %.1f l5 -8 l-10 0 z\" fill=\"%s\"/>", lx + 8, ly, kTimerColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">timer event (%d ms, when taken)</text>\n", lx + 20, ly, timerMs);

    // Timer marks sit in a strip above the first panel.
    const double firstTop = kTop;
    for (const EventMark& m : run.marks)
        if (m.kind == MarkKind::Timer) {
            const double x = X(std::min(m.frame / rate, duration));
            s.Add("<path d=\"M%.1f %.1f l4 -7 l-8 0 z\" fill=\"%s\"/>\n", x, firstTop - 3, kTimerColor);
        }

    const size_t plotEvery = std::max<size_t>(1, rows / 2000 + 1);
    for (int c = 0; c < ch; ++c) {
        const double top = kTop + c * (panelHeight + kGap);
        const double bottom = top + panelHeight;
        double lo = 0, hi = 0;
        bool any = false;
        for (size_t r = 0; r < rows; ++r) {
            const double v = static_cast<uint32_t>(run.kept[r * ch + c]);
            if (!any) lo = hi = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            any = true;
        }
        if (hi - lo < 1) hi = lo + 1;
        const double yStep = NiceStep(hi - lo, panelHeight >= 150 ? 5 : 3);
        const double yLo = std::floor(lo / yStep) * yStep;
        const double yHi = std::ceil(hi / yStep) * yStep;
        auto Y = [&](double v) { return bottom - (bottom - top) * (v - yLo) / (yHi - yLo); };

        s.Add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" "
              "stroke=\"#999\"/>\n",
              kLeft, top, plotWidth, panelHeight);
        for (double v = yLo; v <= yHi + yStep / 2; v += yStep) {
            const double y = Y(v);
            s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e3e3e3\"/>", kLeft, y,
                  kLeft + plotWidth, y);
            s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>", kLeft - 5, y,
                  kLeft, y);
            s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 8, y + 4,
                  Compact(v, yHi).c_str());
        }
        for (double t = 0; t <= duration + xStep / 1000; t += xStep)
            s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eeeeee\"/>\n", X(t),
                  top, X(t), bottom);

        // Event markers at the frame positions the events report.
        for (const EventMark& m : run.marks) {
            if (m.kind == MarkKind::Timer) continue;
            const double x = X(std::min(m.frame / rate, duration));
            if (m.kind == MarkKind::SamplingCount)
                s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                      "stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n",
                      x, top, x, bottom, kCountColor);
            else
                s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                      "stroke-width=\"2\"/>\n",
                      x, top, x, bottom, m.kind == MarkKind::CountUp ? kCountUpColor : kStopColor);
        }

        s.Add("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"", kChannelColors[c]);
        for (size_t r = 0; r < rows; r += plotEvery) {
            const double t = static_cast<double>(r) * run.stride / rate;
            s.Add("%.1f,%.1f ", X(t), Y(static_cast<uint32_t>(run.kept[r * ch + c])));
        }
        if (rows > 0 && (rows - 1) % plotEvery != 0) {
            const size_t r = rows - 1;
            s.Add("%.1f,%.1f", X(static_cast<double>(r) * run.stride / rate),
                  Y(static_cast<uint32_t>(run.kept[r * ch + c])));
        }
        s.Add("\"/>\n");
        s.Add("<rect x=\"%.1f\" y=\"%.1f\" width=\"34\" height=\"18\" fill=\"white\" "
              "stroke=\"%s\"/>",
              kLeft + 5, top + 4, kChannelColors[c]);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\" fill=\"%s\">ch%d</text>\n", kLeft + 9,
              top + 17, kChannelColors[c], c);

        if (c == ch - 1) {
            for (double t = 0; t <= duration + xStep / 1000; t += xStep) {
                s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>", X(t),
                      bottom, X(t), bottom + 5);
                s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", X(t),
                      bottom + 19, std::round(t / xStep) * xStep);
            }
            s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">time since sampling start (s); "
                  "frame = time x %lu</text>\n",
                  kLeft + plotWidth / 2, bottom + 42, static_cast<unsigned long>(run.rate));
        }
    }
    const double midY = kTop + (ch * panelHeight + (ch - 1) * kGap) / 2;
    s.Add("<text x=\"22\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 22 %.1f)\">counter "
          "value (raw 32-bit count)</text>\n",
          midY, midY);
    s.Add("</svg>\n");

    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(s.text.data(), 1, s.text.size(), f) == s.text.size() &&
                    std::fflush(f) == 0;
    std::fclose(f);
    if (!ok) std::printf("writing %s failed\n", path.c_str());
    return ok;
}

} // namespace demo
