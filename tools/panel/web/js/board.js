// A registered board's card: its header (kind, owner, the last failed call,
// release) and its sections by kind.
import { h, setText, hex, fmtSi, button } from './dom.js';
import { AcquisitionView } from './acquisition.js';
import { OutputView } from './output.js';
import { EventsView } from './events.js';
import { RecordingView } from './recording.js';
import { describeError } from './api.js';

const SAMPLING_COUNT = 0x1151, SAMPLING_STOP = 0x1150;

export class BoardView {
  constructor(board, ctx) {
    this.id = board.board; this.kind = board.kind; this.ctx = ctx;
    this.summary = h('span.summary');
    this.lastError = h('div.problem.last-error');
    this.message = h('div.message.board-message');
    this.parts = [];
    if (board.kind === 'counter') this.counter = this.add(new AcquisitionView(this.id, 'counter', ctx));
    else {
      this.input = this.add(new AcquisitionView(this.id, 'input', ctx));
      this.output = this.add(new OutputView(this.id, ctx));
    }
    this.events = this.add(new EventsView());
    this.recording = this.add(new RecordingView(this.id, ctx));
    this.el = h('article.board', { 'data-board': this.id, 'data-kind': board.kind },
      h('header', {}, h('h2', {}, `Board ${this.id}`), this.summary,
        button('release', 'Release', () => ctx.run('release', { board: this.id }))),
      this.message, this.lastError,
      ...this.parts.filter((p) => p !== this.events && p !== this.recording).map((p) => p.el),
      h('div.row', {}, this.events.el, this.recording.el));
  }

  showMessage(text, bad) {
    setText(this.message, text);
    this.message.classList.toggle('bad', bad);
  }

  add(part) { this.parts.push(part); return part; }

  update(board) {
    const mine = board.session === this.ctx.session();
    this.el.classList.toggle('foreign', !mine);
    this.el.classList.toggle('real', !board.simulated);
    const parts = board.kind === 'counter' ? [['sampling', board.counter]]
      : [['input', board.input], ['output', board.output]];
    const states = parts.map(([n, p]) => `${n} ${p ? p.state.replace(/_/g, ' ') : 'not set up'}`);
    if (board.recording) states.push(`recording ${board.recording.state}`);
    setText(this.summary, `${board.kind === 'counter' ? 'counter board' : 'digital I/O board'}`
      + `${board.simulated ? ', simulated' : ''}${mine ? '' : ', owned by another session (read only)'}`
      + ` · ${states.join(' · ')}`);
    setText(this.lastError, board.last_error ? `Last failed call: ${describeError(502, board.last_error)}` : '');
    this.counter?.update(board.counter);
    this.input?.update(board.input);
    this.output?.update(board.output);
    this.events.update(board.events);
    this.recording.update(board.recording);
  }

  onEvent(ev) {
    if (!this.counter) return;
    if (ev.message === SAMPLING_COUNT) this.counter.addMark(ev.lparam, `count ${fmtSi(ev.lparam)}`);
    else if (ev.message === SAMPLING_STOP) this.counter.addMark(this.counter.newest || 0, `stop ${hex(ev.message)}`);
  }

  draw() {
    this.counter?.draw();
    this.input?.draw();
  }

  resize() {
    this.counter?.resetPlot();
    this.input?.resetPlot();
  }

  close() {
    this.counter?.close();
    this.input?.close();
    this.el.remove();
  }
}
