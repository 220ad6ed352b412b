// The page: the session, the register form, a card per board, and one
// drawing pass per animation frame for every live plot.
import { getJson, command, openSession } from './api.js';
import { h, setText, select } from './dom.js';
import { BoardView } from './board.js';
import { intake } from './acquisition.js';

const views = new Map();
let session = null, offered = [];
const $ = (sel) => document.querySelector(sel);

function showMessage(text, bad = true) {
  const el = $('#message');
  setText(el, text);
  el.classList.toggle('bad', bad);
}

// Runs a command of this session; a refusal is shown, with the library's
// and the driver's result names where a call failed.
// The answer shows at the top and in the board's card.
async function run(name, fields) {
  const what = `${name}${fields.board !== undefined ? ` (board ${fields.board})` : ''}`;
  let ok = true, text = `${what}: done`;
  try {
    await command(session, name, fields);
  } catch (e) {
    ok = false;
    text = `${what}: ${e.message}`;
  }
  showMessage(text, !ok);
  views.get(fields.board)?.showMessage(text, !ok);
  return ok;
}
const ctx = { run, session: () => session };

function fillIds() {
  const kind = $('#kind').value;
  const ids = (offered.find((o) => o.kind === kind) || { ids: [] }).ids.filter((id) => !views.has(id));
  const idSel = select('board', ids.map((id) => [id, String(id)]), ids[0]);
  idSel.id = 'board-id';
  $('#board-id').replaceWith(idSel);
}

function onState(boards, nowOffered) {
  if (nowOffered && JSON.stringify(nowOffered) !== JSON.stringify(offered)) { offered = nowOffered; fillIds(); }
  const seen = new Set();
  for (const b of boards) {
    if (!b) continue;  // a board the panel is releasing while it reports
    seen.add(b.board);
    let v = views.get(b.board);
    if (!v) {
      v = new BoardView(b, ctx);
      views.set(b.board, v);
      const after = [...views.keys()].sort((x, y) => x - y);
      $('#boards').append(...after.map((id) => views.get(id).el));
      fillIds();
    }
    v.update(b);
  }
  for (const [id, v] of views) {
    if (!seen.has(id)) { v.close(); views.delete(id); fillIds(); }
  }
  setText($('#board-count'), `${views.size} board${views.size === 1 ? '' : 's'} registered`);
}

// The page's own smoothness, shown in its header: animation frames a second,
// the longest gap between two of them, the longest drawing pass and the
// share of time spent taking in stream messages, over the last second.
const pace = { since: 0, frames: 0, last: 0, gap: 0, work: 0 };
function frame(now) {
  const t = performance.now();
  for (const v of views.values()) v.draw();
  // uPlot draws in a microtask queued by setData, which runs before this one.
  queueMicrotask(() => { pace.work = Math.max(pace.work, performance.now() - t); });
  if (pace.last) pace.gap = Math.max(pace.gap, now - pace.last);
  pace.last = now;
  pace.frames += 1;
  if (now - pace.since >= 1000) {
    setText($('#pace'), `page: ${Math.round((pace.frames * 1000) / (now - pace.since))} frames/s, `
      + `longest gap ${pace.gap.toFixed(0)} ms, longest draw ${pace.work.toFixed(1)} ms, `
      + `taking in the streams ${((100 * intake.ms) / (now - pace.since)).toFixed(0)} % of the time`);
    Object.assign(pace, { since: now, frames: 0, gap: 0, work: 0 });
    intake.ms = 0;
  }
  requestAnimationFrame(frame);
}

async function start() {
  try {
    const v = await getJson('/api/version');
    setText($('#version'), `API ${v.api} · ${v.program} · library ${v.library}`);
    offered = (await getJson('/api/boards')).offered || [];
  } catch (e) {
    showMessage(`The panel refused the page: ${e.message}. Open the address the panel printed, token included.`);
    return;
  }
  const kinds = offered.map((o) => [o.kind, `${o.kind === 'counter' ? 'counter' : 'digital I/O'}${o.simulated ? ' (simulated)' : ''}`]);
  const kindSel = select('kind', kinds, kinds[0] && kinds[0][0]);
  kindSel.id = 'kind';
  kindSel.onchange = fillIds;
  $('#kind').replaceWith(kindSel);
  fillIds();
  openSession({
    onHello: (s) => { session = s; setText($('#session'), `session ${s}: connected`); $('#register').disabled = false; },
    onState,
    onEvent: (ev) => views.get(ev.board)?.onEvent(ev),
    onEventsDropped: (n) => showMessage(`${n} events not shown (more than the panel sends in a tick)`),
    onClose: () => {
      session = null;
      $('#register').disabled = true;
      setText($('#session'), 'disconnected: the panel has stopped and released this page\'s boards; reload to start again');
      $('#session').classList.add('bad');
    },
  });
  $('#register').onclick = () => {
    const board = Number($('#board-id').value);
    if (Number.isInteger(board)) run('register', { board, kind: $('#kind').value });
  };
  requestAnimationFrame(frame);
  // A new width means new columns: the plots start again at the new size.
  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { for (const v of views.values()) v.resize(); }, 200);
  });
}

start();
