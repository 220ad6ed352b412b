// Measures the live plot's cost in the browser: frames arrive as from the
// panel's stream (8 channels, chunks of 2,048 frames) at a chosen rate; on
// every animation frame they are decimated to one column per pixel and
// drawn by the library under test. Reports animation frames per second and
// the time each step took. ?lib=uplot|canvas|chartjs &channels &rate &seconds
import { ColumnDecimator } from '/web/js/decimate.js';
import { CounterPlots, COLOURS } from '/web/js/plots.js';

const q = new URLSearchParams(location.search);
const lib = q.get('lib') || 'uplot';
const channels = Number(q.get('channels') || 8);
const rate = Number(q.get('rate') || 1e6);
const seconds = Number(q.get('seconds') || 5);
const columns = 1200, windowSeconds = 2, chunk = 2048;
const el = document.getElementById('plot');

function makeDrawer() {
  if (lib === 'uplot') {
    // The count plot alone, as each other library draws one plot.
    const p = new CounterPlots(el, channels, () => []);
    p.resize(columns + 80);
    const draw = (s) => p.count.setData([s.x2, ...s.band]);
    // The paused view: both plots of 20,000 raw frames, each frame a point.
    draw.raw = async () => {
      const n = 20000, numbers = Float64Array.from({ length: n }, (_, i) => i);
      const values = new Uint32Array(n * channels).map((_, k) => Math.floor(k / channels) * ((k % channels) + 1));
      const t = performance.now();
      p.showRaw({ numbers, values, frames: n }, rate);
      await Promise.resolve();
      return performance.now() - t;
    };
    return draw;
  }
  if (lib === 'canvas') {
    const cv = document.createElement('canvas');
    cv.width = columns; cv.height = 340; el.appendChild(cv);
    const ctx = cv.getContext('2d');
    return (s) => {
      ctx.clearRect(0, 0, cv.width, cv.height);
      let lo = Infinity, hi = -Infinity;
      for (const b of s.band) for (const v of b) if (v !== null) { if (v < lo) lo = v; if (v > hi) hi = v; }
      const sy = 160 / (hi - lo || 1);
      s.band.forEach((b, c) => {
        ctx.strokeStyle = COLOURS[c]; ctx.beginPath();
        for (let j = 0; j < b.length; ++j) if (b[j] !== null) ctx.lineTo(j >> 1, 165 - (b[j] - lo) * sy);
        ctx.stroke();
      });
    };
  }
  const cv = document.createElement('canvas');
  el.appendChild(cv);
  const chart = new window.Chart(cv, { type: 'line', data: { datasets: [] }, options: {
    animation: false, parsing: false, normalized: true, responsive: false,
    elements: { point: { radius: 0 }, line: { borderWidth: 1 } },
    scales: { x: { type: 'linear' } }, plugins: { legend: { display: false } } } });
  cv.width = columns + 80; cv.height = 340;
  return (s) => {
    chart.data.datasets = s.band.map((b, c) => ({ borderColor: COLOURS[c], spanGaps: false,
      data: b.map((y, j) => ({ x: s.x2[j], y })) }));
    chart.update('none');
  };
}

function stats(a) {
  const s = [...a].sort((x, y) => x - y);
  return { mean: a.reduce((x, y) => x + y, 0) / (a.length || 1), p95: s[Math.floor(s.length * 0.95)] || 0 };
}

window.benchResult = new Promise((resolve) => {
  const draw = makeDrawer();
  const dec = new ColumnDecimator(channels, columns, (rate * windowSeconds) / columns);
  const buf = new Uint32Array(chunk * channels);
  let next = 0, t0 = null, frames = 0;
  const ingest = [], drawing = [];
  function tick(now) {
    if (t0 === null) t0 = now;
    const due = Math.floor(((now - t0) / 1000) * rate);
    const a = performance.now();
    while (next + chunk <= due) {
      for (let i = 0; i < chunk; ++i) {
        const n = next + i;
        for (let c = 0; c < channels; ++c) buf[i * channels + c] = Math.floor(n * (c + 1) / 8) + ((n >> 6) & 3);
      }
      dec.push(next, buf);
      next += chunk;
    }
    const b = performance.now();
    draw(dec.series(rate));
    // uPlot draws in a microtask queued by setData: this one runs after it.
    queueMicrotask(() => { drawing.push(performance.now() - b); });
    ingest.push(b - a); ++frames;
    if (now - t0 < seconds * 1000) requestAnimationFrame(tick);
    else maxDraws(draw, dec).then(async (most) => resolve({ lib, channels, rate,
      fps: frames / ((now - t0) / 1000), framesDelivered: next,
      ingestMs: stats(ingest), drawMs: stats(drawing), drawsPerSecondAtMost: most,
      rawViewMs: draw.raw ? await draw.raw() : null }));
  }
  requestAnimationFrame(tick);
});

// Back-to-back draws of the same columns, each one finished before the next:
// how many a second the library could draw, were the screen not the limit.
async function maxDraws(draw, dec) {
  const n = 300, t = performance.now();
  for (let i = 0; i < n; ++i) {
    draw(dec.series(rate));
    await Promise.resolve();
  }
  return n / ((performance.now() - t) / 1000);
}
