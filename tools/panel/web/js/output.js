// The digital output of a board: a pattern (a preset or typed in), its
// frames per repetition and repetitions, start and stop, and how far the
// board got.
import { h, setText, fmtInt, field, numberInput, select, stats, hex, button } from './dom.js';
import { LogicPlot } from './plots.js';
import { PRESETS, parsePattern } from './pattern.js';

export class OutputView {
  constructor(board, ctx) {
    this.board = board; this.ctx = ctx;
    this.preset = select('preset', PRESETS.map(([k, label]) => [k, label]), 'walking');
    this.preset.onchange = () => this.usePreset();
    this.text = h('textarea', { name: 'pattern', rows: 3, spellcheck: 'false' });
    this.text.oninput = () => this.preview();
    this.fields = h('form.setup', { onsubmit: (e) => e.preventDefault() },
      field('preset', this.preset),
      field('frames per repetition', numberInput('frames_per_repetition', '', 1, 2 ** 31 - 1)),
      field('repetitions (0: until stopped)', numberInput('repetitions', 0, 0, 2 ** 31 - 1)),
      h('label.field', { 'data-sim-only': '' }, h('span', {}, 'simulated rate (values/s)'),
        numberInput('rate', 1000000, 1, 50000000)));
    this.fields.elements.frames_per_repetition.placeholder = 'pattern length';
    this.previewEl = h('div.pattern-preview');
    this.logic = new LogicPlot(this.previewEl, 8);
    this.error = h('div.problem');
    const act = (name, label, fn) => button(name, label, fn || (() => this.ctx.run(`output.${name}`, { board })));
    this.status = stats([['state', 'state'], ['pattern_length', 'pattern length'],
      ['frames_per_repetition', 'frames per repetition'], ['repetitions', 'repetitions'],
      ['count', 'values output'], ['repetitions_completed', 'repetitions completed']]);
    this.el = h('section.output', { 'data-stream': 'output' }, h('h3', {}, 'Digital output'),
      h('div.controls', {}, this.fields,
        h('label.field.pattern', {}, h('span', {}, 'pattern (values, hex 0x… or decimal)'), this.text),
        h('div.buttons', {}, act('setup', 'Set up', () => this.setup()),
          act('start', 'Start'), act('stop', 'Stop'), act('teardown', 'Tear down'))),
      this.error, this.previewEl, this.status.el);
    this.usePreset();
  }

  usePreset() {
    const p = PRESETS.find(([k]) => k === this.preset.value);
    this.text.value = p[2].map((v) => hex(v)).join(' ');
    this.preview();
  }

  preview() {
    try {
      const values = parsePattern(this.text.value);
      setText(this.error, '');
      const shown = new Uint32Array(values.slice(0, 512));
      this.logic.draw({ and: shown, or: shown, filled: new Uint8Array(shown.length).fill(1) },
        `the pattern's bits 0–7 (${values.length} values${values.length > 512 ? ', the first 512 shown' : ''})`, 480);
      return values;
    } catch (e) {
      setText(this.error, e.message);
      return null;
    }
  }

  async setup() {
    const pattern = this.preview();
    if (!pattern) return;
    const fields = { board: this.board, pattern };
    for (const name of ['frames_per_repetition', 'repetitions', 'rate']) {
      const el = this.fields.elements[name];
      if (el.value !== '' && el.offsetParent) fields[name] = Number(el.value);
    }
    await this.ctx.run('output.setup', fields);
  }

  update(out) {
    const st = this.status.cells;
    this.el.dataset.state = out ? out.state : 'none';
    if (!out) {
      for (const cell of Object.values(st)) setText(cell, '–');
      setText(st.state, 'not set up');
      return;
    }
    setText(st.state, out.state.replace(/_/g, ' '));
    for (const k of ['pattern_length', 'frames_per_repetition', 'count', 'repetitions_completed']) setText(st[k], fmtInt(out[k]));
    setText(st.repetitions, out.repetitions === 0 ? 'until stopped' : fmtInt(out.repetitions));
  }
}
