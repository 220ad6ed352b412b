#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "boardsim.h"

namespace demo {

namespace {

// Indexed by channel number, so a run may have at most 8 channels, which is also the upper bound
// of --channels.
const char* const kChannelColors[8] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                       "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
const char* const kCountColor = "#8a96a3";
const char* const kCountUpColor = "#ff7f0e";
const char* const kStopColor = "#d62728";
const char* const kTimerColor = "#333333";

constexpr double kWidth = 1100;
constexpr double kLeft = 100;                  // count column
constexpr double kColumnWidth = 440;
// Starts at 100 + 440 + 110 = 650, so the rate column ends at 1090, inside the width of 1100. The
// 110 between the columns leaves room for the rate panels' y labels.
constexpr double kRateLeft = kLeft + kColumnWidth + 110;  // rate column
constexpr double kGap = 34;                    // between channel rows
constexpr double kStripHeight = 30;            // event strip above the panels

// A step of 1, 2 or 5 times a power of ten that splits `range` into about
// `parts` parts.
double NiceStep(double range, int parts) {
    // The negated test also catches a NaN, and it keeps zero and negative ranges away from log10.
    if (!(range > 0)) return 1;
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    // f lies between 1 and 10 and is rounded to a step of the series. A range of 3.12 in 6 parts
    // gives raw 0.52, power 0.1 and f 5.2, so the step is 0.5.
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

std::string Compact(double v, double magnitude) {
    char text[32];
    if (v == 0) return "0";
    // The unit follows the largest value on the axis, not v, so the labels of one axis share it:
    // 500000 on an axis up to 2000000 becomes 0.5M.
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
    // One call adds at most 1023 characters and cuts the rest, so long point lists must be added
    // piece by piece, as the polylines and Trace do.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

const char* WaveTitle(int32_t wave) {
    switch (wave) {
    case BSIM_WAVE_PULSES: return "steady pulse train";
    case BSIM_WAVE_SWEEP: return "pulse train, rate sweeping";
    case BSIM_WAVE_UPDOWN: return "up/down encoder position";
    default: return "count";
    }
}

// A panel with a frame, horizontal grid and y labels; returns the y mapping.
struct Panel {
    double left, top, width, height, lo, hi;
    // Maps lo to the bottom edge and hi to the top. With top 100, height 150, lo 0 and hi 200, the
    // value 50 lands at 250 - 37.5 = 212.5. hi must differ from lo.
    double Y(double v) const { return top + height - height * (v - lo) / (hi - lo); }
};

Panel DrawPanel(Svg& s, double left, double top, double width, double height, double lo, double hi) {
    // A flat range is widened to 1, which keeps the division in Panel::Y away from zero.
    if (hi - lo < 1) hi = lo + 1;
    const double step = NiceStep(hi - lo, height >= 140 ? 5 : 3);
    // Both ends move outwards to whole steps, so grid lines fall on the panel's edges. For 0 to
    // 130 at height 150 the step is 20 and the panel covers 0 to 140. Callers must place their
    // points with the returned Panel, since its range can be wider than the one passed in.
    Panel p{left, top, width, height, std::floor(lo / step) * step, std::ceil(hi / step) * step};
    s.Add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" stroke=\"#999\"/>\n",
          left, top, width, height);
    // Half a step of slack keeps the top line despite the rounding that builds up in v.
    for (double v = p.lo; v <= p.hi + step / 2; v += step) {
        const double y = p.Y(v);
        s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e3e3e3\"/>", left, y, left + width, y);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", left - 6, y + 4,
              Compact(v, std::max(std::fabs(p.hi), std::fabs(p.lo))).c_str());
    }
    return p;
}

// One logic-analyser trace: `level(i)` for samples 0..n-1 between x0 and x1.
template <typename Level>
void Trace(Svg& s, double x0, double x1, double y, double h, size_t n, const char* color, Level level) {
    if (n == 0) return;
    // Sample i starts at X(i) and lasts until X(i + 1), so n samples fill x0 to x1. With 4 samples
    // from 100 to 500, sample 2 starts at 300.
    auto X = [&](size_t i) { return x0 + (x1 - x0) * static_cast<double>(i) / static_cast<double>(n); };
    bool high = level(0);
    s.Add("<path fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" d=\"M%.1f %.1f", color, x0, high ? y : y + h);
    for (size_t i = 1; i < n; ++i) {
        const bool now = level(i);
        // Only level changes add to the path: a horizontal run up to the change, then a vertical
        // step. Levels 0 0 1 1 give one step, at sample 2, and the closing H carries the last
        // level to x1.
        if (now == high) continue;
        s.Add(" H%.1f V%.1f", X(i), now ? y : y + h);
        high = now;
    }
    s.Add(" H%.1f\"/>\n", x1);
}

// A time axis under a trace block: `seconds` from x0 to x1, in µs or ms.
void TimeAxis(Svg& s, double x0, double x1, double y, double seconds, const char* what) {
    // The callers pass 0 for an empty trace or a rate of 0. No axis is drawn then, and the
    // division by span below is not reached.
    if (!(seconds > 0)) return;
    const bool micro = seconds < 2e-3;
    const double scale = micro ? 1e6 : 1e3;
    const double span = seconds * scale;
    const double step = NiceStep(span, 8);
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>\n", x0, y, x1, y);
    // For 0.0005 s the span is 500 microseconds and the step 50, which gives ticks from 0 to 500.
    // The small slack keeps the last tick when t has drifted by rounding, and the label is rounded
    // to a whole multiple of the step for the same reason.
    for (double t = 0; t <= span + step / 1000; t += step) {
        const double x = x0 + (x1 - x0) * t / span;
        s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>", x, y, x, y + 5);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x, y + 18,
              std::round(t / step) * step);
    }
    s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s (%s)</text>\n", (x0 + x1) / 2, y + 34, what,
          micro ? "\xc2\xb5s" : "ms");
}

// Where the plot's parts stand, worked out once from the run: the channel
// rows, the digital I/O blocks below them, and the time scale of the
// counter columns.
struct Layout {
    int ch;
    size_t rows;  // frames kept per channel
    double panelHeight, chartTop, panelsTop, panelsBottom;
    double dioTop, bitHeight, bitGap, dioBlock, dioBlockStep, height;
    double rate, sampled, span, xStep;

    // x of time `t` (s) in the count column and in the rate column.
    double XC(double t) const { return kLeft + kColumnWidth * t / span; }
    double XR(double t) const { return kRateLeft + kColumnWidth * t / span; }
    double X(int col, double t) const { return col == 0 ? XC(t) : XR(t); }
    // The top of channel `c`'s panels.
    double RowTop(int c) const { return panelsTop + c * (panelHeight + kGap); }
};

Layout MakeLayout(const CounterRun& run) {
    Layout l;
    l.ch = std::max(1, run.channels);
    l.rows = run.kept.size() / static_cast<size_t>(l.ch);
    l.panelHeight = l.ch <= 3 ? 150 : l.ch <= 5 ? 110 : 85;
    l.chartTop = 120;
    l.panelsTop = l.chartTop + kStripHeight + 8;
    l.panelsBottom = l.panelsTop + l.ch * l.panelHeight + (l.ch - 1) * kGap;
    l.dioTop = l.panelsBottom + 70;
    l.bitHeight = 14;
    l.bitGap = 8;
    l.dioBlock = 8 * (l.bitHeight + l.bitGap);
    // Each block: its title, the traces, the time axis below them.
    l.dioBlockStep = l.dioBlock + 100;
    l.height = l.dioTop + 2 * l.dioBlockStep;
    l.rate = run.rate ? run.rate : 1;
    l.sampled = std::max(run.framesRead / l.rate, 1e-3);
    // A little room after the last frame, so the stop line stands clear of
    // the panel's border.
    l.span = l.sampled * 1.04;
    l.xStep = NiceStep(l.span, 6);
    return l;
}

// The document's start, its background, title and what the run was.
void DrawHeading(Svg& s, const Layout& l, const CounterRun& run) {
    s.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    s.Add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n",
          kWidth, l.height, kWidth, l.height);
    s.Add("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", kWidth, l.height);
    s.Add("<text x=\"%.0f\" y=\"26\" font-size=\"18\" font-weight=\"bold\">Velkaron demo: counter board, "
          "counts and count rates</text>\n", kLeft);
    s.Add("<text x=\"%.0f\" y=\"46\" fill=\"#444\">%d %s at %lu frames/s: %llu frames, %.2f s of board clock "
          "(%.2f s from start to stop); every frame checked, in order</text>\n",
          kLeft, l.ch, l.ch == 1 ? "channel" : "channels", static_cast<unsigned long>(run.rate),
          static_cast<unsigned long long>(run.framesRead), l.sampled, run.seconds);
}

// The legend of the event marks, in two rows of two.
void DrawLegend(Svg& s, const CounterRun& run, int16_t timerMs) {
    double lx = kLeft, ly = 72;
    uint64_t countUpFrame = 0, stopFrame = 0;
    for (const EventMark& m : run.marks) {
        if (m.kind == MarkKind::CountUp) countUpFrame = m.frame;
        if (m.kind == MarkKind::SamplingStop) stopFrame = m.frame;
    }
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\"/>", lx + 4,
          ly - 11, lx + 4, ly + 1, kCountColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">sampling-count event (every %lu %s)</text>\n", lx + 14, ly,
          static_cast<unsigned long>(run.samplingCountEvery), run.samplingCountEvery == 1 ? "frame" : "frames");
    lx += 300;
    s.Add("<path d=\"M%.1f %.1f l5 -9 l-10 0 z\" fill=\"%s\"/>", lx + 5, ly, kTimerColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">timer event (every %d ms; placed where it was taken)</text>\n", lx + 16,
          ly, timerMs);
    lx = kLeft;
    ly += 22;
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>", lx, ly - 4,
          lx + 22, ly - 4, kCountUpColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">count-up of channel 0 (frame %llu)</text>\n", lx + 27, ly,
          static_cast<unsigned long long>(countUpFrame));
    lx += 300;
    s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>", lx, ly - 4,
          lx + 22, ly - 4, kStopColor);
    s.Add("<text x=\"%.1f\" y=\"%.1f\">sampling stop (frame %llu)</text>\n", lx + 27, ly,
          static_cast<unsigned long long>(stopFrame));
}

// The two columns' heads and their event strips; count-up and stop marks
// run down through every channel's panel.
void DrawEventStrips(Svg& s, const Layout& l, const CounterRun& run) {
    for (int col = 0; col < 2; ++col) {
        const double left = col == 0 ? kLeft : kRateLeft;
        s.Add("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">%s</text>\n", left, l.chartTop - 6,
              col == 0 ? "count (raw 32-bit counter value)" : "count rate (counts per second)");
        s.Add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\" stroke=\"#ccc\"/>\n",
              left, l.chartTop, kColumnWidth, kStripHeight);
        for (const EventMark& m : run.marks) {
            const double x = l.X(col, std::min(m.frame / l.rate, l.span));
            if (m.kind == MarkKind::SamplingCount)
                s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\"/>\n",
                      x, l.chartTop + 3, x, l.chartTop + 14, kCountColor);
            else if (m.kind == MarkKind::Timer)
                s.Add("<path d=\"M%.1f %.1f l4 -8 l-8 0 z\" fill=\"%s\"/>\n", x, l.chartTop + kStripHeight - 3,
                      kTimerColor);
            else
                s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                      x, l.chartTop, x, l.panelsBottom, m.kind == MarkKind::CountUp ? kCountUpColor : kStopColor);
        }
    }
}

// Channel `c`'s kept value in row `r`, as the 32-bit counter holds it.
uint32_t Kept(const CounterRun& run, const Layout& l, size_t r, int c) {
    return static_cast<uint32_t>(run.kept[r * l.ch + c]);
}

// Channel `c`'s count over time.
void DrawCountPanel(Svg& s, const Layout& l, const CounterRun& run, int c) {
    double lo = 0, hi = 1;
    for (size_t r = 0; r < l.rows; ++r) hi = std::max<double>(hi, Kept(run, l, r, c));
    hi *= 1.3;
    const Panel count = DrawPanel(s, kLeft, l.RowTop(c), kColumnWidth, l.panelHeight, lo, hi);
    s.Add("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"", kChannelColors[c]);
    for (size_t r = 0; r < l.rows; ++r)
        s.Add("%.1f,%.1f ", l.XC(static_cast<double>(r) * run.stride / l.rate), count.Y(Kept(run, l, r, c)));
    s.Add("\"/>\n");
}

// Channel `c`'s count rate: the count's change over about 1/150 of the
// run, so a count that moves by whole pulses still gives a smooth rate.
void DrawRatePanel(Svg& s, const Layout& l, const CounterRun& run, int c) {
    const size_t window = std::max<size_t>(1, l.rows / 150);
    std::vector<double> rates, times;
    double rlo = 0, rhi = 1;
    for (size_t r = window; r < l.rows; r += window) {
        const int32_t diff = static_cast<int32_t>(Kept(run, l, r, c) - Kept(run, l, r - window, c));
        rates.push_back(diff * l.rate / (static_cast<double>(window) * run.stride));
        times.push_back((r - window / 2.0) * run.stride / l.rate);
        rlo = std::min(rlo, rates.back());
        rhi = std::max(rhi, rates.back());
    }
    // Headroom above the lines for the channel's name.
    rhi += (rhi - rlo) * 0.35;
    const Panel ratePanel = DrawPanel(s, kRateLeft, l.RowTop(c), kColumnWidth, l.panelHeight, rlo, rhi);
    if (rlo < 0)
        s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\"/>\n", kRateLeft,
              ratePanel.Y(0), kRateLeft + kColumnWidth, ratePanel.Y(0));
    s.Add("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.6\" points=\"", kChannelColors[c]);
    for (size_t r = 0; r < rates.size(); ++r) s.Add("%.1f,%.1f ", l.XR(times[r]), ratePanel.Y(rates[r]));
    s.Add("\"/>\n");
}

// The time axis under both columns of the panels' last row, whose top is
// `top`.
void DrawCounterTimeAxes(Svg& s, const Layout& l, double top) {
    for (int col = 0; col < 2; ++col) {
        const double left = col == 0 ? kLeft : kRateLeft;
        for (double t = 0; t <= l.span + l.xStep / 1000; t += l.xStep) {
            const double x = l.X(col, t);
            s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>", x, top + l.panelHeight,
                  x, top + l.panelHeight + 5);
            s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x, top + l.panelHeight + 19,
                  std::round(t / l.xStep) * l.xStep);
        }
        s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">time since sampling start (s)</text>\n",
              left + kColumnWidth / 2, top + l.panelHeight + 38);
    }
}

// One channel's row: its count and rate panels, its name over both, and
// under the last row the time axes.
void DrawChannel(Svg& s, const Layout& l, const CounterRun& run, int c) {
    const double top = l.RowTop(c);
    DrawCountPanel(s, l, run, c);
    DrawRatePanel(s, l, run, c);
    for (double left : {kLeft, kRateLeft})
        s.Add("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\" fill=\"%s\">ch%d: %s</text>\n", left + 6,
              top + 16, kChannelColors[c], c, WaveTitle(run.checker.model.wave[c]));
    if (c == l.ch - 1) DrawCounterTimeAxes(s, l, top);
}

// The digital I/O traces' left and right ends.
constexpr double kTraceLeft = kLeft, kTraceRight = kWidth - 40;

// The digital I/O heading and the input bits over the first values read.
void DrawDioInput(Svg& s, const Layout& l, const DioInputRun& input) {
    const double x0 = kTraceLeft, x1 = kTraceRight;
    s.Add("<text x=\"20\" y=\"%.1f\" font-size=\"16\" font-weight=\"bold\">Digital I/O board</text>\n",
          l.dioTop - 24);
    const std::vector<int32_t>& in = input.window;
    s.Add("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">input bits 0-7, values 0-%u of %llu read "
          "(the simulated inputs count up by one a value), %lu values/s</text>\n",
          x0, l.dioTop - 6, in.empty() ? 0u : static_cast<unsigned>(in.size() - 1),
          static_cast<unsigned long long>(input.valuesRead), static_cast<unsigned long>(input.rate));
    for (int b = 0; b < 8; ++b) {
        const double y = l.dioTop + 6 + b * (l.bitHeight + l.bitGap);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">in %d</text>\n", x0 - 8, y + l.bitHeight - 2, b);
        Trace(s, x0, x1, y, l.bitHeight, in.size(), "#1f77b4",
              [&](size_t i) { return (static_cast<uint32_t>(in[i]) >> b & 1u) != 0; });
    }
    TimeAxis(s, x0, x1, l.dioTop + l.dioBlock + 4, input.rate ? in.size() / static_cast<double>(input.rate) : 0,
             "time from the first value read");
}

// The output bits over the pattern's first repetitions, each repetition's
// start marked.
void DrawDioOutput(Svg& s, const Layout& l, const DioOutputRun& output) {
    const double x0 = kTraceLeft, x1 = kTraceRight;
    const double outTop = l.dioTop + l.dioBlockStep;
    const double repRow = 14;  // the repetition labels, above the traces
    const std::vector<int32_t>& out = output.output;
    const double per = output.framesPerRepetition ? output.framesPerRepetition : 1;
    s.Add("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">output bits 0-7, the first %.1f repetitions of "
          "%lu (%ld completed), %lu values/s</text>\n",
          x0, outTop - 6, out.size() / per, static_cast<unsigned long>(output.repetitions),
          static_cast<long>(output.completed), static_cast<unsigned long>(output.rate));
    const char* const outNames[8] = {"clock", "clock/2", "clock/4", "rep start", "1st qtr", "2nd qtr",
                                     "3rd qtr", "4th qtr"};
    for (int b = 0; b < 8; ++b) {
        const double y = outTop + repRow + 6 + b * (l.bitHeight + l.bitGap);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s  out %d</text>\n", x0 - 8, y + l.bitHeight - 2,
              outNames[b], b);
        Trace(s, x0, x1, y, l.bitHeight, out.size(), "#2ca02c",
              [&](size_t i) { return (static_cast<uint32_t>(out[i]) >> b & 1u) != 0; });
    }
    for (double r = 0; !out.empty() && r < out.size(); r += per) {
        const double x = x0 + (x1 - x0) * r / out.size();
        s.Add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>",
              x, outTop + 4, x, outTop + repRow + l.dioBlock + 4);
        s.Add("<text x=\"%.1f\" y=\"%.1f\" fill=\"#555\">repetition %.0f</text>\n", x + 4, outTop + repRow,
              r / per + 1);
    }
    TimeAxis(s, x0, x1, outTop + repRow + l.dioBlock + 4,
             output.rate ? out.size() / static_cast<double>(output.rate) : 0, "time from the output start");
}

} // namespace

std::string CounterSvg(const CounterRun& run, const DioRun& dio, int16_t timerMs) {
    const Layout layout = MakeLayout(run);
    Svg s;
    DrawHeading(s, layout, run);
    DrawLegend(s, run, timerMs);
    DrawEventStrips(s, layout, run);
    for (int c = 0; c < layout.ch; ++c) DrawChannel(s, layout, run, c);
    // Digital I/O, as a logic analyser shows it.
    DrawDioInput(s, layout, dio.input);
    DrawDioOutput(s, layout, dio.output);
    s.Add("</svg>\n");
    return s.text;
}

} // namespace demo
