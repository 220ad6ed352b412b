// The live plots: counts and count rates of up to 8 channels (uPlot), and
// the input bits as lanes of a logic analyser (a canvas of its own).
import uPlot from '../vendor/uplot/uPlot.esm.js';

export const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd',
                        '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];

// Vertical marks at the sampling events (x in seconds), drawn over the plot.
function markEvents(getMarks) {
  return (u) => {
    const marks = getMarks();
    if (!marks.length) return;
    const { ctx } = u, { top, height, left, width } = u.bbox;
    ctx.save();
    ctx.strokeStyle = 'rgba(200, 120, 0, 0.85)';
    ctx.fillStyle = 'rgba(200, 120, 0, 0.95)';
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.font = `${10 * devicePixelRatio}px sans-serif`;
    for (const m of marks) {
      const px = Math.round(u.valToPos(m.x, 'x', true));
      if (px < left || px > left + width) continue;
      ctx.beginPath();
      ctx.moveTo(px, top);
      ctx.lineTo(px, top + height);
      ctx.stroke();
      ctx.fillText(m.label, px + 3, top + 11 * devicePixelRatio);
    }
    ctx.restore();
  };
}

// Lanes: channel k of n drawn in the k-th band from the top, its own range
// filling the band (less a margin), as a strip chart stacks its traces.
function laneRange(k, n) {
  const f0 = (n - 1 - k + 0.12) / n, f1 = (n - k - 0.12) / n;
  return (u, min, max) => {
    if (min === null || max === null) return [0, 1];
    if (min === max) { min -= 1; max += 1; }
    const span = (max - min) / (f1 - f0), lo = min - f0 * span;
    return [lo, lo + span];
  };
}

function drawLanes(channels) {
  return (u) => {
    const { ctx } = u, { top, height, left, width } = u.bbox, dpr = devicePixelRatio;
    ctx.save();
    ctx.strokeStyle = '#e3e6ea';
    ctx.font = `${10 * dpr}px sans-serif`;
    for (let k = 0; k < channels; ++k) {
      const y = Math.round(top + (k * height) / channels);
      if (k) { ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(left + width, y); ctx.stroke(); }
      ctx.fillStyle = COLOURS[k % COLOURS.length];
      ctx.textAlign = 'right';
      ctx.fillText(`ch ${k}`, left - 4 * dpr, y + 12 * dpr);
    }
    ctx.restore();
  };
}

export const laneHeight = (channels, shared) => (shared ? 200 : Math.max(170, 32 * channels + 20));

// shared: one y scale for all channels (with its axis); else each channel
// in a lane of its own, to its own scale, its values in the table below.
function linePlot(el, title, channels, yLabel, getMarks, width, shared) {
  const series = [{ label: 's' }];
  const scales = { x: { time: false } };
  for (let c = 0; c < channels; ++c) {
    const scale = shared ? 'y' : `y${c}`;
    scales[scale] = shared ? { auto: true } : { auto: true, range: laneRange(c, channels) };
    series.push({ label: `ch ${c}`, stroke: COLOURS[c % COLOURS.length], width: 1, scale,
      spanGaps: false, points: { show: false } });
  }
  const opts = {
    title: shared ? title : `${title}, each channel in its own lane and scale`, width,
    height: laneHeight(channels, shared), series, scales, pxAlign: 0,
    axes: [{ label: 'time since the set-up (s)', size: 36 },
      shared ? { label: yLabel, size: 70, scale: 'y' } : { show: true, scale: 'y0', size: 40,
        values: (u, splits) => splits.map(() => ''), ticks: { show: false }, grid: { show: false } }],
    legend: { show: false },
    cursor: { drag: { x: true, y: false } },
    hooks: { draw: [...(shared ? [] : [drawLanes(channels)]), markEvents(getMarks)] },
  };
  const empty = [[]];
  for (let c = 0; c < channels; ++c) empty.push([]);
  return new uPlot(opts, empty, el);
}

// Count and count rate of every channel; setData takes the decimator's
// series (live) or a raw snapshot (paused).
export class CounterPlots {
  constructor(el, channels, getMarks, shared = false) {
    this.channels = channels;
    this.shared = shared;
    const width = Math.max(320, el.clientWidth - 8);
    this.count = linePlot(el, 'count', channels, 'count', getMarks, width, shared);
    this.rate = linePlot(el, 'count rate', channels, 'counts/s', getMarks, width, shared);
  }

  width() { return this.count.bbox.width / devicePixelRatio; }

  showColumns(s) {
    this.count.setData([s.x2, ...s.band]);
    this.rate.setData([s.x, ...s.rates]);
  }

  // Raw frames, each one a point: x from the frame numbers; the rate of a
  // frame is its step from the frame before times the frame rate.
  showRaw(snap, rate) {
    const ch = this.channels, n = snap.frames;
    const x = Array.from(snap.numbers, (f) => f / rate);
    const counts = [], rates = [];
    for (let c = 0; c < ch; ++c) {
      const v = new Array(n), r = new Array(n);
      for (let i = 0; i < n; ++i) {
        v[i] = snap.values[i * ch + c];
        const step = i > 0 && snap.numbers[i] === snap.numbers[i - 1] + 1;
        r[i] = step ? ((v[i] - v[i - 1]) | 0) * rate : null;
      }
      counts.push(v); rates.push(r);
    }
    this.count.setData([x, ...counts]);
    this.rate.setData([x, ...rates]);
  }

  resize(width) {
    for (const u of [this.count, this.rate]) u.setSize({ width, height: laneHeight(this.channels, this.shared) });
  }

  destroy() { this.count.destroy(); this.rate.destroy(); }
}

// Lanes of input bits, high and low as lines, a column where the bit changed
// (too often to resolve at this scale) as a filled band.
export class LogicPlot {
  constructor(el, bits) {
    this.bits = bits;
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'logic';
    el.appendChild(this.canvas);
    this.lane = 18;
    this.label = 44;
  }

  size(width) {
    const dpr = devicePixelRatio, w = width + this.label, h = this.bits * this.lane + 18;
    if (this.canvas.width !== w * dpr) {
      this.canvas.width = w * dpr; this.canvas.height = h * dpr;
      this.canvas.style.width = `${w}px`; this.canvas.style.height = `${h}px`;
    }
  }

  // cols: { and, or, filled } of the columns oldest first (LogicDecimator),
  // or for a raw stretch one column per value (and = or = value); the
  // columns are spread over width pixels.
  draw(cols, caption, width = cols.and.length) {
    const n = cols.and.length, step = width / n;
    this.size(width);
    const ctx = this.canvas.getContext('2d'), dpr = devicePixelRatio;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.font = '11px monospace';
    for (let b = 0; b < this.bits; ++b) {
      const top = 4 + b * this.lane, hi = top + 2, lo = top + this.lane - 4;
      const bit = 1 << b;
      ctx.fillStyle = '#555';
      ctx.fillText(`bit ${b}`, 2, lo);
      ctx.strokeStyle = COLOURS[b % COLOURS.length];
      ctx.fillStyle = ctx.strokeStyle + '66';
      ctx.beginPath();
      let prevY = null;
      for (let j = 0; j < n; ++j) {
        const x = this.label + j * step;
        if (!cols.filled[j]) { prevY = null; continue; }
        const allHigh = (cols.and[j] & bit) !== 0, anyHigh = (cols.or[j] & bit) !== 0;
        if (anyHigh && !allHigh) {
          ctx.fillRect(x, hi, Math.max(1, step), lo - hi);
          prevY = null;
          continue;
        }
        const y = allHigh ? hi : lo;
        if (prevY === null) ctx.moveTo(x, y);
        else if (prevY !== y) { ctx.lineTo(x, prevY); ctx.lineTo(x, y); }
        ctx.lineTo(x + step, y);
        prevY = y;
      }
      ctx.stroke();
    }
    ctx.fillStyle = '#333';
    ctx.fillText(caption, this.label, this.bits * this.lane + 14);
  }
}
