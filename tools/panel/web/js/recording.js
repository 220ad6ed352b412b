// Recording what runs on the board, with the recorder's own files.
import { h, setText, fmtInt, field, stats, button } from './dom.js';

export class RecordingView {
  constructor(board, ctx) {
    this.folder = h('input', { name: 'folder', placeholder: 'panel-record-N', size: 24 });
    this.status = stats([['state', 'state'], ['folder', 'folder'], ['frames', 'frames'],
      ['lost', 'lost'], ['message', 'message']]);
    const start = () => ctx.run('record.start', this.folder.value ? { board, folder: this.folder.value } : { board });
    this.el = h('section.recording', { 'data-stream': 'recording' }, h('h3', {}, 'Recording'),
      h('div.controls', {}, field('folder (beside the panel\'s working folder)', this.folder),
        h('div.buttons', {}, button('start', 'Start recording', start),
          button('stop', 'Stop', () => ctx.run('record.stop', { board })))),
      this.status.el);
  }

  update(rec) {
    const st = this.status.cells;
    if (!rec) {
      for (const cell of Object.values(st)) setText(cell, '–');
      setText(st.state, 'not recording');
      return;
    }
    setText(st.state, rec.state);
    setText(st.folder, rec.folder || '–');
    setText(st.frames, fmtInt(rec.frames));
    setText(st.lost, fmtInt(rec.lost));
    setText(st.message, rec.message || '–');
  }
}
