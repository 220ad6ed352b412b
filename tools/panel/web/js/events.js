// The board's 64 event queues: for each, the events that arrived, those the
// panel took, and the newest message.
import { h, setText, fmtInt, hex } from './dom.js';

export function queueName(q) {
  if (q < 8) return `count-up, channel ${q}`;
  if (q < 32) return `counter error, channel ${Math.floor((q - 8) / 3)}, cause ${((q - 8) % 3) + 1}`;
  if (q < 56) return `carry/borrow/timer, channel ${Math.floor((q - 32) / 3)}, kind ${((q - 32) % 3) + 1}`;
  return ['sampling stop', 'sampling count', 'input edge', 'trigger edge', 'transfer',
    'transfer, second event 1', 'transfer, second event 2', 'digital I/O count'][q - 56];
}

export class EventsView {
  constructor() {
    this.cells = [];
    const grid = h('div.queues');
    for (let q = 0; q < 64; ++q) {
      const c = { arrived: h('span.arrived'), taken: h('span.taken'), newest: h('span.newest') };
      c.el = h('div.queue', { title: queueName(q), 'data-queue': q },
        h('span.q', {}, String(q)), c.arrived, c.taken, c.newest);
      grid.append(c.el);
      this.cells.push(c);
    }
    this.el = h('section.events', {}, h('h3', {}, 'Events'),
      h('div.note', {}, 'The 64 queues: arrived / taken by the panel, and the newest message '
        + '(message, h, lparam). Hover a queue for its meaning.'), grid);
  }

  update(queues) {
    for (const q of queues || []) {
      const c = this.cells[q.queue];
      if (!c) continue;
      setText(c.arrived, fmtInt(q.arrived));
      setText(c.taken, fmtInt(q.taken));
      const n = q.newest;
      setText(c.newest, n ? `${hex(n.message)} h${n.h} ${fmtInt(n.lparam)}` : '');
      c.el.classList.toggle('active', q.arrived > 0);
    }
  }
}
