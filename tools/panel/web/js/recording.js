// Recording what runs on the board, with the recorder's own files: where it
// went and, per file, the frames written and any missed or broken.
import { h, setText, fmtInt, field, stats, button } from './dom.js';

export class RecordingView {
  constructor(board, ctx) {
    this.folder = h('input', { name: 'folder', placeholder: `panel-record-${board}-N`, size: 24 });
    this.status = stats([['state', 'state'], ['started', 'started'], ['ended', 'ended']]);
    this.where = h('div.where', { 'data-stat': 'folder' });
    this.files = h('table.files');
    const start = () => ctx.run('record.start', this.folder.value ? { board, folder: this.folder.value } : { board });
    this.el = h('section.recording', { 'data-stream': 'recording' }, h('h3', {}, 'Recording'),
      h('div.controls', {}, field('folder (in the panel\'s working folder)', this.folder),
        h('div.buttons', {}, button('start', 'Start recording', start),
          button('stop', 'Stop', () => ctx.run('record.stop', { board })))),
      this.status.el, this.where, this.files);
  }

  update(rec) {
    const st = this.status.cells;
    setText(st.state, rec ? rec.state : 'not recording');
    setText(st.started, (rec && rec.started) || '–');
    setText(st.ended, (rec && rec.ended) || '–');
    setText(this.where, rec ? rec.folder : '');
    const files = (rec && rec.files) || [];
    const rows = files.map((f) => [f.file, fmtInt(f.frames), fmtInt(f.missed), fmtInt(f.gaps), f.error || '']);
    const key = JSON.stringify(rows);
    if (key === this.shown) return;
    this.shown = key;
    this.files.textContent = '';
    if (!rows.length) return;
    this.files.append(h('tr', {}, ['file', 'frames', 'missed', 'gaps', ''].map((t) => h('th', {}, t))),
      ...rows.map((r) => h('tr', {}, r.map((t, i) => h(i && i < 4 ? 'td.num' : 'td', {}, t)))));
  }
}
