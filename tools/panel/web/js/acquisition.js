// One acquisition of a board on the page, counter sampling or digital input:
// its set-up, start and stop, the ring and the library's accounting as the
// panel reports them, the frame stream as this page receives it, and the
// live plot (decimated, one column per pixel) or, paused, the raw frames of
// the last stretch.
import { command, openStream, fetchRaw } from './api.js';
import { h, setText, fmtInt, fmtSi, field, numberInput, select, stats, button } from './dom.js';
import { ColumnDecimator, LogicDecimator } from './decimate.js';
import { CounterPlots, LogicPlot, COLOURS } from './plots.js';

const KINDS = {
  counter: { title: 'Counter sampling', rate: 1e6, rawFrames: 20000, fields: [
    ['channels', 'channels', 8, 1, 8], ['ring_frames', 'ring (frames)', '', 65536, 2 ** 26],
    ['rate', 'simulated rate (frames/s)', 1000000, 1, 50000000],
    ['mark_every', 'event every (frames)', 0, 0, 2 ** 31 - 1]] },
  input: { title: 'Digital input', rate: 1e7, rawFrames: 2000, fields: [
    ['ring_frames', 'ring (values)', '', 65536, 2 ** 26],
    ['rate', 'simulated rate (values/s)', 10000000, 1, 50000000]] },
};
// Time spent taking in stream messages, for the page's pace line.
export const intake = { ms: 0 };
const WINDOWS = [[0.01, '10 ms'], [0.1, '100 ms'], [1, '1 s'], [5, '5 s']];

export class AcquisitionView {
  constructor(board, stream, ctx) {
    this.board = board; this.stream = stream; this.ctx = ctx;
    this.kind = KINDS[stream];
    this.state = null; this.paused = false; this.windowSeconds = 1;
    this.marks = [];
    this.markCount = 0;
    this.received = { frames: 0, messages: 0, gaps: 0, missed: 0, next: null, recent: [] };
    this.el = h('section.acq', { 'data-stream': stream }, h('h3', {}, this.kind.title),
      this.buildControls(), this.buildStatus(), this.buildPlotArea());
    this.ws = openStream(board, stream, (m) => this.onFrames(m), () => { this.ws = null; });
  }

  buildControls() {
    const inputs = this.kind.fields.map(([name, label, value, min, max]) =>
      field(label, numberInput(name, value, min, max)));
    for (const f of inputs) {
      const input = f.querySelector('input');
      if (input.name === 'ring_frames') input.placeholder = '1 s';
      if (input.name === 'rate') f.dataset.simOnly = '';  // a real board has its own clock
    }
    inputs.push(field('when the ring is full', select('policy',
      [['stop_when_full', 'stop'], ['overwrite', 'overwrite oldest']], 'stop_when_full')));
    this.form = h('form.setup', { onsubmit: (e) => e.preventDefault() }, inputs);
    const act = (name, label, fn) => button(name, label, fn || (() => this.run(`${this.stream}.${name}`)));
    this.pauseButton = act('pause', 'Pause', () => this.togglePause());
    this.windowSelect = select('window', WINDOWS, this.windowSeconds);
    this.windowSelect.onchange = () => { this.windowSeconds = Number(this.windowSelect.value); this.resetPlot(); };
    this.sharedScale = h('input', { type: 'checkbox', name: 'shared_scale' });
    this.sharedScale.onchange = () => this.resetPlot();
    const scaleBox = this.stream === 'counter'
      ? h('label.check', {}, this.sharedScale, ' one scale for all channels') : null;
    return h('div.controls', {}, this.form, h('div.buttons', {},
      act('setup', 'Set up', () => this.run(`${this.stream}.setup`, this.setupFields())),
      act('start', 'Start'), act('stop', 'Stop'), act('teardown', 'Tear down'),
      h('span.sep'), this.pauseButton, field('window', this.windowSelect), scaleBox));
  }

  setupFields() {
    const out = {};
    for (const el of this.form.elements) {
      if (!el.name || el.value === '' || !el.offsetParent) continue;  // empty or hidden
      out[el.name] = el.tagName === 'SELECT' ? el.value : Number(el.value);
    }
    return out;
  }

  async run(name, fields = {}) {
    await this.ctx.run(name, { board: this.board, ...fields });
  }

  buildStatus() {
    this.fillBar = h('div.fill-bar', {}, h('div'));
    this.status = stats([['state', 'state'], ['fill', 'ring fill'], ['fps', 'frames/s'],
      ['written', 'written'], ['stored', 'stored'], ['in_flight', 'in flight'], ['read', 'read'], ['unread', 'unread'],
      ['lost', 'lost'], ['passed_over', 'passed over'], ['checked', 'checked'],
      ['doubled', 'doubled'], ['out_of_order', 'out of order'], ['skipped', 'skipped']]);
    this.client = stats([['frames', 'frames received'], ['rate', 'received/s'],
      ['missed', 'missed by this page'], ['gaps', 'gaps seen'],
      ...(this.stream === 'counter' ? [['marks', 'sampling events marked']] : [])]);
    this.problem = h('div.problem');
    return h('div.status', {}, this.fillBar, this.status.el,
      h('div.client', {}, h('span.note', {}, 'this page\'s stream:'), this.client.el), this.problem);
  }

  buildPlotArea() {
    this.caption = h('div.caption');
    this.plotEl = h('div.plot');
    this.legend = h('table.legend');
    this.edges = h('div.edges');
    return h('div.plot-area', {}, this.caption, this.plotEl,
      this.stream === 'counter' ? this.legend : this.edges);
  }

  // Frames from the stream: continuity, then into the decimator.
  onFrames(m) {
    const t = performance.now();
    this.takeFrames(m);
    intake.ms += performance.now() - t;
  }

  takeFrames(m) {
    const r = this.received;
    if (r.next !== null && m.first < r.next) this.restart();  // set up anew
    if (r.next !== null && m.first > r.next) r.gaps += 1;
    r.next = m.first + m.count;
    r.frames += m.count; r.messages += 1; r.missed = m.missed;
    r.recent.push([performance.now(), m.count]);
    this.channels = m.channels;
    this.ensureDecimator();
    this.decimator.push(m.first, m.values);
    this.newest = r.next;
    this.dirty = true;
  }

  restart() {
    this.received.next = null;
    this.marks = [];
    this.markCount = 0;
    this.decimator = null;
  }

  rate() { return (this.state && this.state.rate) || this.kind.rate; }

  // One column per pixel of the plotting area: the counter plot's own once
  // it exists, else the width left of the lane labels.
  plotColumns() {
    if (this.plots) return Math.max(200, Math.round(this.plots.width()));
    if (!this.plotEl.clientWidth) return 1000;
    return Math.max(200, Math.floor(this.plotEl.clientWidth - (this.stream === 'counter' ? 90 : 52)));
  }

  ensureDecimator() {
    const cols = this.plotColumns(), per = Math.max(1, Math.round((this.rate() * this.windowSeconds) / cols));
    const d = this.decimator;
    if (d && d.columns === cols && d.framesPerColumn === per && (d.channels || 1) === (this.channels || 1)) return;
    this.decimator = this.stream === 'counter' ? new ColumnDecimator(this.channels, cols, per)
      : new LogicDecimator(cols, per);
    if (this.stream === 'counter' && (!this.plots || this.plots.channels !== this.channels
        || this.plots.shared !== this.sharedScale.checked)) {
      this.plots?.destroy();
      this.plotEl.textContent = '';
      this.plots = new CounterPlots(this.plotEl, this.channels, () => this.visibleMarks(), this.sharedScale.checked);
      this.buildLegend();
    } else if (this.plots) {
      this.plots.resize(Math.max(320, this.plotEl.clientWidth - 8));
    }
    if (this.stream === 'input' && !this.logic) this.logic = new LogicPlot(this.plotEl, 16);
  }

  resetPlot() {
    this.decimator = null;
    if (this.channels) this.ensureDecimator();
    this.dirty = true;
  }

  // Sampling events as marks on the plot, at the frame they name.
  addMark(frame, label) {
    this.markCount += 1;
    this.marks.push({ frame, label });
    if (this.marks.length > 200) this.marks.splice(0, this.marks.length - 200);
    this.dirty = true;
  }

  visibleMarks() {
    const rate = this.rate();
    return this.marks.map((m) => ({ x: m.frame / rate, label: m.label }));
  }

  // Called once per animation frame; draws only when frames came in.
  draw() {
    if (this.paused || !this.dirty || !this.decimator) return;
    this.dirty = false;
    const per = this.decimator.framesPerColumn;
    if (this.stream === 'counter') {
      this.columns = this.decimator.series(this.rate());
      this.plots.showColumns(this.columns);
    } else {
      this.logic.draw(this.decimator.columnsInOrder(), `bits 0–15, newest ${fmtSi(this.windowSeconds)} s`);
    }
    setText(this.caption, `Live, decimated: min/max of ${fmtInt(per)} frame${per === 1 ? '' : 's'} `
      + `per pixel column (${fmtSi(this.windowSeconds)} s shown). Pause shows the raw frames.`);
  }

  async togglePause() {
    this.paused = !this.paused;
    setText(this.pauseButton, this.paused ? 'Live' : 'Pause');
    this.el.classList.toggle('paused', this.paused);
    if (!this.paused) { this.dirty = true; return; }
    try {
      const raw = await fetchRaw(this.board, this.stream, this.kind.rawFrames);
      if (!this.paused) return;
      this.showRaw(raw);
    } catch (e) {
      setText(this.caption, `Paused; the raw frames could not be fetched: ${e.message}`);
    }
  }

  showRaw(raw) {
    const last = raw.first + raw.count - 1;
    setText(this.caption, `Paused: the raw frames ${fmtInt(raw.first)}–${fmtInt(last)} `
      + `(${fmtInt(raw.count)} frames), not decimated.`
      + `${this.stream === 'counter' ? ' Drag to zoom, double-click to fit.' : ''}`);
    if (this.stream === 'counter') {
      this.ensureDecimator();
      const numbers = Float64Array.from({ length: raw.count }, (_, i) => raw.first + i);
      this.plots.showRaw({ numbers, values: raw.values, frames: raw.count }, this.rate());
    } else {
      this.ensureDecimator();
      const filled = new Uint8Array(raw.count).fill(1);
      this.logic.draw({ and: raw.values, or: raw.values, filled },
        `bits 0–15, raw values ${fmtInt(raw.first)}–${fmtInt(last)}`, this.plotColumns());
    }
  }

  // The panel's state of this acquisition (null: not set up), 5 times a second.
  update(acq) {
    this.state = acq;
    const st = this.status.cells;
    this.el.dataset.state = acq ? acq.state : 'none';
    if (!acq) {
      for (const cell of Object.values(st)) setText(cell, '–');
      setText(st.state, 'not set up');
      this.fillBar.firstChild.style.width = '0';
    } else {
      this.showAccounting(acq, st);
    }
    this.showClient();
    if (this.stream === 'counter') this.showLegend(acq);
    else this.showEdges(acq);
  }

  showAccounting(acq, st) {
    const a = acq.accounting || {}, c = acq.check;
    setText(st.state, acq.state.replace(/_/g, ' '));
    setText(st.fill, `${fmtInt(acq.ring.fill)} of ${fmtInt(acq.ring_frames)} `
      + `(${(100 * acq.ring.fill_fraction).toFixed(1)} %)`);
    this.fillBar.firstChild.style.width = `${Math.min(100, 100 * acq.ring.fill_fraction)}%`;
    setText(st.fps, fmtInt(Math.round(acq.frames_per_second)));
    // in_flight: written but not yet stored while the board runs (the
    // library's poller pass on its way); lost: what a stopped board never stored.
    for (const k of ['written', 'stored', 'in_flight', 'read', 'unread', 'lost', 'passed_over']) {
      setText(st[k], fmtInt(a[k]));
    }
    st.lost.classList.toggle('bad', a.lost > 0);
    for (const [k, from] of [['checked', 'checked'], ['doubled', 'doubled'],
      ['out_of_order', 'out_of_order'], ['skipped', 'lost']]) {
      setText(st[k], c ? fmtInt(c[from]) : 'not checked');
      st[k].classList.toggle('bad', !!c && k !== 'checked' && c[from] > 0);
    }
    const owed = a.frames_owed ? 'The driver has written frames the ring does not hold yet. ' : '';
    setText(this.problem, owed + ((c && c.first_problem) || ''));
  }

  showClient() {
    const r = this.received, cl = this.client.cells, now = performance.now();
    while (r.recent.length && r.recent[0][0] < now - 1000) r.recent.shift();
    setText(cl.frames, fmtInt(r.frames));
    setText(cl.rate, fmtInt(r.recent.reduce((n, [, k]) => n + k, 0)));
    setText(cl.missed, fmtInt(r.missed));
    setText(cl.gaps, fmtInt(r.gaps));
    if (cl.marks) setText(cl.marks, fmtInt(this.markCount));
  }

  showLegend(acq) {
    if (!this.legendCells) return;
    const waves = (acq && acq.waves) || [];
    const s = this.columns;
    this.legendCells.forEach((cells, c) => {
      const w = waves[c];
      setText(cells[0], `ch ${c}`);
      setText(cells[1], w ? `${w.name}${w.param ? ` (${w.param})` : ''}` : '');
      if (!s) return;
      const newest = (arr) => { for (let j = arr.length - 1; j >= 0; --j) if (arr[j] !== null) return arr[j]; return null; };
      setText(cells[2], fmtInt(newest(s.band[c])));
      setText(cells[3], fmtSi(newest(s.rates[c])));
    });
  }

  showEdges(acq) {
    const edges = (acq && acq.edges) || [];
    if (!this.edgeCells) {
      this.edgeCells = [];
      this.edges.append(h('div.note', {}, 'Edges per bit (level after the last edge):'));
      const grid = h('div.edge-grid');
      for (let b = 0; b < 32; ++b) {
        const count = h('span.count', { 'data-stat': `edges.${b}` }), level = h('span.level', { 'data-stat': `level.${b}` });
        grid.append(h('div.edge', {}, h('span.bit', {}, `bit ${b}`), count, level));
        this.edgeCells.push([count, level]);
      }
      this.edges.append(grid);
    }
    this.edgeCells.forEach(([count, level], b) => {
      const e = edges[b];
      setText(count, e ? fmtInt(e.edges) : '–');
      setText(level, e ? (e.level ? 'high' : 'low') : '');
      level.classList.toggle('high', !!e && e.level === 1);
    });
  }

  close() { this.ws?.close(); this.plots?.destroy(); }

  buildLegend() {
    this.legend.textContent = '';
    this.legendCells = [];
    this.legend.append(h('tr', {}, ['', 'channel', 'wave', 'count', 'count rate (/s)'].map((t) => h('th', {}, t))));
    for (let c = 0; c < this.channels; ++c) {
      const cells = [h('td', {}, ''), h('td', {}, ''), h('td.num', {}, ''), h('td.num', {}, '')];
      const swatch = h('td', {}, h('span.swatch', { style: `background:${COLOURS[c]}` }));
      const row = h('tr', { title: 'click to hide or show', onclick: () => this.toggleSeries(c, row) },
        swatch, ...cells);
      this.legend.append(row);
      this.legendCells.push(cells);
    }
  }

  toggleSeries(c, row) {
    const off = row.classList.toggle('off');
    for (const u of [this.plots.count, this.plots.rate]) u.setSeries(c + 1, { show: !off });
  }
}
