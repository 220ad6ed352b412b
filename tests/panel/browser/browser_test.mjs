// The panel's page in a real browser: starts the panel (or takes the address
// of a running one), checks the refusals, then drives the page in headless
// Chromium as a person would: registers a simulated counter board and a
// digital I/O board, runs counter sampling, digital input and a pattern
// output, and compares what the page shows with the panel's own state and
// with the simulated boards. Every wait is on what the page or the panel
// shows; no sleep stands in for a check.
// Usage: node browser_test.mjs (--wine WINE --exe PANEL.EXE [--web FOLDER] | --address URL)
//        [--shot FILE.png]
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import { launchChromium } from './chromium.mjs';

const args = process.argv.slice(2);
const opt = (name) => { const i = args.indexOf(name); return i < 0 ? null : args[i + 1]; };
let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  if (!ok) failures += 1;
  return ok;
}

// Starts the panel (WINE EXE) and resolves with the address it prints (CR
// stripped). Its output comes through pipes of this process alone, so the
// Wine services it may start hold nothing of the caller's.
function startPanel(wine, exe, web) {
  const child = spawn(wine, [exe, ...(web ? ['--web', web] : [])], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr.on('data', (d) => process.stdout.write(d.toString().replace(/\r/g, '').replace(/^(?=.)/gm, 'panel stderr: ')));
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no address within 120 s; it printed: ${seen}`)), 120000);
    child.stdout.on('data', (d) => {
      seen += d.toString();
      process.stdout.write(d.toString().replace(/\r/g, '').replace(/^(?=.)/gm, 'panel: '));
      const m = seen.replace(/\r/g, '').match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/m);
      if (m) { clearTimeout(timer); resolve({ child, address: m[1] }); }
    });
    child.on('exit', (code) => reject(new Error(`the panel exited (${code}) before its address; it printed: ${seen}`)));
  });
}

// Ctrl-C (SIGINT, which Wine hands to the console control handler) as a
// person stops the panel; a kill if it is still there after 30 s.
async function stopPanel(child) {
  if (child.exitCode !== null) return child.exitCode;
  const done = new Promise((r) => child.on('exit', (code, sig) => r(code ?? sig)));
  child.kill('SIGINT');
  const late = setTimeout(() => child.kill('SIGKILL'), 30000);
  const rc = await done;
  clearTimeout(late);
  return rc;
}

// The refusals a browser's other pages or a stray client would meet.
async function checkRefusals(address) {
  const url = new URL(address), token = url.searchParams.get('token');
  const base = `${url.protocol}//${url.host}`;
  const auth = { Authorization: `Bearer ${token}` };
  const status = async (path, init = {}) => (await fetch(base + path, init)).status;
  check(await status('/api/version', { headers: auth }) === 200, 'the token is taken');
  check(await status('/api/version') === 401, 'a request without the token is refused (401)');
  check(await status('/api/version', { headers: { Authorization: 'Bearer 00' } }) === 401, 'a wrong token is refused (401)');
  check(await status('/api/version', { headers: { ...auth, Origin: 'http://example.com' } }) === 403,
    'a request with a foreign Origin is refused (403)');
  check(await status('/api/command', { method: 'POST', headers: { ...auth, Origin: 'http://example.com',
    'Content-Type': 'application/json' }, body: '{"command":"register","session":"x","board":1,"kind":"counter"}' }) === 403,
  'a command with a foreign Origin is refused (403)');
  const wsStatus = (headers, withToken) => new Promise((resolve) => {
    const ws = new WebSocket(`ws://${url.host}/api/session${withToken ? `?token=${token}` : ''}`, { headers });
    ws.on('open', () => { ws.close(); resolve(101); });
    ws.on('unexpected-response', (_, res) => { resolve(res.statusCode); res.resume(); });
    ws.on('error', () => resolve(-1));
  });
  check(await wsStatus({}, false) === 401, 'a WebSocket without the token is refused (401)');
  check(await wsStatus({ Origin: 'http://example.com' }, true) === 403, 'a WebSocket with a foreign Origin is refused (403)');
  const boards = await (await fetch(`${base}/api/boards`, { headers: auth })).json();
  return { base, auth, offered: boards.offered };
}

const api = async (ctx, path) => (await fetch(ctx.base + path, { headers: ctx.auth })).json();

// The page's figure of a stat in a board's section, as a number.
async function stat(page, board, stream, key) {
  const text = await page.$eval(`[data-board="${board}"] [data-stream="${stream}"] [data-stat="${key}"]`, (e) => e.textContent);
  return Number(text.replace(/,/g, ''));
}

async function waitFor(page, what, fn, ...fnArgs) {
  try {
    await page.waitForFunction(fn, { timeout: 90000, polling: 100 }, ...fnArgs);
    return check(true, what);
  } catch (e) {
    return check(false, what, e.message.split('\n')[0]);
  }
}

const statText = (board, stream, key) => {
  const e = document.querySelector(`[data-board="${board}"] [data-stream="${stream}"] [data-stat="${key}"]`);
  return e ? e.textContent.replace(/,/g, '') : null;
};

async function press(page, board, stream, action) {
  const sel = stream ? `[data-board="${board}"] [data-stream="${stream}"] button[data-action="${action}"]`
    : `[data-board="${board}"] button[data-action="${action}"]`;
  await page.click(sel);
}

async function fillSetup(page, board, stream, values) {
  for (const [name, value] of Object.entries(values)) {
    const sel = `[data-board="${board}"] [data-stream="${stream}"] [name="${name}"]`;
    await page.$eval(sel, (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(value));
  }
}

async function register(page, kind, id) {
  await page.select('#kind', kind);
  await page.select('#board-id', String(id));
  await page.click('#register');
  await waitFor(page, `board ${id} (${kind}) registered through the page`,
    (b) => !!document.querySelector(`article.board[data-board="${b}"]`), id);
}

// The page's frames/s and ring fill are figures of the panel's state, which
// move: each must lie within what the panel reported over the 2.5 s around
// the page's read.
async function checkMoving(page, ctx, id, stream) {
  const seen = { fps: [], fill: [] };
  const sample = async (n) => {
    for (let i = 0; i < n; ++i) {
      const acq = (await api(ctx, `/api/boards/${id}`))[stream];
      seen.fps.push(acq.frames_per_second);
      seen.fill.push(acq.ring.fill);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  await sample(20);
  const fps = await stat(page, id, stream, 'fps');
  const fill = Number((await page.$eval(`[data-board="${id}"] [data-stream="${stream}"] [data-stat="fill"]`,
    (e) => e.textContent)).split(' of ')[0].replace(/,/g, ''));
  await sample(4);
  const lost = await stat(page, id, stream, 'lost');
  check(lost === 0, `${stream}: the page shows lost 0 while the board runs`);
  const within = (v, a) => v >= Math.floor(Math.min(...a)) && v <= Math.ceil(Math.max(...a));
  check(fps > 0 && within(fps, seen.fps), `${stream}: the page's frames/s is the panel's`,
    `page ${fps}, panel ${Math.min(...seen.fps)}..${Math.max(...seen.fps)}`);
  check(within(fill, seen.fill), `${stream}: the page's ring fill is the panel's while running`,
    `page ${fill}, panel ${Math.min(...seen.fill)}..${Math.max(...seen.fill)}`);
}

// A value out of range is refused with the panel's message on the page,
// and nothing is set up.
async function checkRefusedSetup(page, ctx, id) {
  await fillSetup(page, id, 'counter', { channels: 9 });
  await press(page, id, 'counter', 'setup');
  await waitFor(page, 'counter: a set-up with 9 channels is refused on the page with the panel\'s reason',
    (b) => /counter\.setup \(board \d+\): .*channels.*\[bad_value\]/.test(
      document.querySelector(`[data-board="${b}"] .board-message`).textContent), id);
  const board = await api(ctx, `/api/boards/${id}`);
  const shown = await page.$eval(`[data-board="${id}"] [data-stream="counter"]`, (e) => e.dataset.state);
  check(board.counter === null && shown === 'none', 'counter: the refused set-up set nothing up', JSON.stringify(board.counter));
}

async function startAcquisition(page, id, stream, setup) {
  await fillSetup(page, id, stream, setup);
  await press(page, id, stream, 'setup');
  await waitFor(page, `${stream}: set up through the page`,
    (b, s) => document.querySelector(`[data-board="${b}"] [data-stream="${s}"]`).dataset.state === 'set_up', id, stream);
  await press(page, id, stream, 'start');
  await waitFor(page, `${stream}: running, frames read and drawn live`, (b, s) => {
    const sec = document.querySelector(`[data-board="${b}"] [data-stream="${s}"]`);
    const read = Number(sec.querySelector('[data-stat="read"]').textContent.replace(/,/g, ''));
    return sec.dataset.state === 'running' && read > 0
      && sec.querySelector('.caption').textContent.startsWith('Live, decimated');
  }, id, stream);
}

async function runOutput(page, ctx, id, repetitions) {
  await page.select(`[data-board="${id}"] [data-stream="output"] select[name="preset"]`, 'walking');
  await fillSetup(page, id, 'output', { repetitions, rate: 1000000 });
  await press(page, id, 'output', 'setup');
  await waitFor(page, 'output: set up through the page',
    (b) => document.querySelector(`[data-board="${b}"] [data-stream="output"]`).dataset.state === 'set_up', id);
  await press(page, id, 'output', 'start');
  await waitFor(page, `output: the page shows ${repetitions} repetitions completed`,
    (b, r) => document.querySelector(`[data-board="${b}"] [data-stream="output"] [data-stat="repetitions_completed"]`)
      .textContent.replace(/,/g, '') === String(r), id, repetitions);
  const out = (await api(ctx, `/api/boards/${id}`)).output;
  check(out.repetitions_completed === repetitions && out.count === repetitions * 8,
    'output: the panel counts the same repetitions, 8 values each', JSON.stringify(out));
}

// Paused, the plot shows the raw frames of the last stretch, and says so.
async function checkPause(page, id, stream, frames, shot) {
  await press(page, id, stream, 'pause');
  await waitFor(page, `${stream}: a pause shows the raw frames`, (b, s, n) =>
    new RegExp(`^Paused: the raw frames [\\d,]+–[\\d,]+ \\(${n} frames\\), not decimated`).test(
      document.querySelector(`[data-board="${b}"] [data-stream="${s}"] .caption`).textContent), id, stream, frames);
  if (shot) {
    const el = await page.$(`[data-board="${id}"] [data-stream="${stream}"]`);
    await el.screenshot({ path: shot.replace(/\.png$/, `-paused-${stream}.png`) });
  }
  await press(page, id, stream, 'pause');
  await waitFor(page, `${stream}: live again after the pause`, (b, s) =>
    document.querySelector(`[data-board="${b}"] [data-stream="${s}"] .caption`).textContent.startsWith('Live'), id, stream);
}

// Stopped, the figures stand still: the page's must be the panel's, and
// the panel's must be the simulated board's.
async function stopAndCompare(page, ctx, id, stream) {
  await press(page, id, stream, 'stop');
  await waitFor(page, `${stream}: stopped through the page`,
    (b, s) => document.querySelector(`[data-board="${b}"] [data-stream="${s}"]`).dataset.state === 'stopped', id, stream);
  let acq = (await api(ctx, `/api/boards/${id}`))[stream];
  await waitFor(page, `${stream}: the page shows the panel's final read count`,
    (b, s, n) => (document.querySelector(`[data-board="${b}"] [data-stream="${s}"] [data-stat="read"]`)
      .textContent.replace(/,/g, '')) === String(n), id, stream, acq.accounting.read);
  acq = (await api(ctx, `/api/boards/${id}`))[stream];
  const a = acq.accounting, c = acq.check;
  for (const key of ['written', 'stored', 'in_flight', 'read', 'lost']) {
    check(await stat(page, id, stream, key) === a[key], `${stream}: the page's ${key} is the panel's`, `${a[key]}`);
  }
  for (const [key, from] of [['doubled', 'doubled'], ['out_of_order', 'out_of_order'], ['skipped', 'lost']]) {
    check(await stat(page, id, stream, key) === c[from] && c[from] === 0, `${stream}: ${key} 0 on the page and in the panel`);
  }
  const fill = await page.$eval(`[data-board="${id}"] [data-stream="${stream}"] [data-stat="fill"]`, (e) => e.textContent);
  check(fill.startsWith(`${acq.ring.fill.toLocaleString('en-US')} of ${acq.ring_frames.toLocaleString('en-US')}`),
    `${stream}: the page's ring fill is the panel's`, fill);
  check(a.lost === 0 && a.written === a.stored && a.written > 0, `${stream}: the board lost no frame`, JSON.stringify(a));
  check(c.checked === a.read, `${stream}: every frame read was checked against the simulated wave`, `${c.checked} of ${a.read}`);
  return acq;
}

// Every sampling event the panel took (count, queue 57; stop, queue 56) is
// marked on the plot, and the events grid shows the queue's figures. The
// stop's event may come a tick after the stop: both sides are read again
// until they agree.
async function checkMarks(page, ctx, id) {
  let events, marks;
  for (let i = 0; i < 900; ++i) {
    events = (await api(ctx, `/api/boards/${id}`)).events;
    marks = await stat(page, id, 'counter', 'marks');
    if (marks === events[57].taken + events[56].taken) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const q = events[57];
  check(marks === q.taken + events[56].taken && q.taken > 0,
    'counter: every sampling event the panel took is marked on the plot',
    `${marks} marked, queue 57 took ${q.taken}, queue 56 ${events[56].taken}`);
  const cell = await page.$eval(`[data-board="${id}"] [data-queue="57"]`, (e) =>
    ['arrived', 'taken', 'newest'].map((k) => e.querySelector(`.${k}`).textContent.replace(/,/g, '')));
  check(q.taken > 0 && cell[0] === String(q.arrived) && cell[1] === String(q.taken)
    && cell[2] === `0x1151 h0 ${q.newest.lparam}`, 'events: queue 57 on the page is the panel\'s', cell.join(' | '));
}

// Recording through the page: started while the board runs, stopped, and
// the folder the page names is the panel's and holds the files. A panel
// without recording says so (501 not_available), and this says it skipped.
async function startRecording(page, ctx, id) {
  await press(page, id, 'recording', 'start');
  await page.waitForFunction((b) => /record\.start \(board \d+\): /.test(
    document.querySelector(`[data-board="${b}"] .board-message`).textContent), { timeout: 30000 }, id);
  const answer = await page.$eval(`[data-board="${id}"] .board-message`, (e) => e.textContent);
  if (answer.includes('[not_available]')) {
    console.log(`skip recording: the panel answered "${answer}"`);
    return false;
  }
  return waitFor(page, 'recording: started through the page', (b) =>
    document.querySelector(`[data-board="${b}"] [data-stream="recording"] [data-stat="state"]`).textContent === 'recording', id);
}

async function stopRecording(page, ctx, id) {
  await press(page, id, 'recording', 'stop');
  await waitFor(page, 'recording: stopped through the page', (b) =>
    document.querySelector(`[data-board="${b}"] [data-stream="recording"] [data-stat="state"]`).textContent === 'done', id);
  const rec = (await api(ctx, `/api/boards/${id}`)).recording;
  const shown = await page.$eval(`[data-board="${id}"] [data-stream="recording"]`, (e) => ({
    folder: e.querySelector('[data-stat="folder"]').textContent,
    files: [...e.querySelectorAll('table.files tr')].slice(1).map((r) => [...r.cells].map((c) => c.textContent.replace(/,/g, ''))),
  }));
  const want = rec.files.map((f) => [f.file, String(f.frames), String(f.missed), String(f.gaps), f.error || '']);
  check(shown.folder === rec.folder && JSON.stringify(shown.files) === JSON.stringify(want),
    'recording: the page shows the panel\'s folder and files', `${shown.folder} ${JSON.stringify(shown.files)}`);
  // The panel runs in this process's folder, which Wine names Z:\...
  const folder = rec.folder.replace(/^[A-Za-z]:/, '').replace(/\\/g, '/');
  const file = rec.files[0] && join(folder, rec.files[0].file);
  check(existsSync(join(folder, 'run.json')) && file && existsSync(file) && rec.files[0].frames > 0
    && rec.files.every((f) => f.missed === 0 && f.gaps === 0 && !f.error),
  'recording: the folder holds run.json and the counter\'s frames, none missed', JSON.stringify(rec.files));
  rmSync(folder, { recursive: true, force: true });
}

// Input values count up (value n holds n): bit b changes every 2^b values.
async function checkEdges(page, acq, id) {
  const n = acq.accounting.read;
  let same = true, wave = true;
  for (let b = 0; b < 32; ++b) {
    const e = acq.edges[b];
    const edges = await stat(page, id, 'input', `edges.${b}`);
    const level = await page.$eval(`[data-board="${id}"] [data-stat="level.${b}"]`, (x) => x.textContent);
    same &&= edges === e.edges && level === (e.level ? 'high' : 'low');
    wave &&= e.edges === Math.floor((n - 1) / 2 ** b) && e.level === Math.floor((n - 1) / 2 ** b) % 2;
  }
  check(same, 'input: the page shows the panel\'s edges and levels of all 32 bits');
  check(wave, 'input: edges and levels are those of the values the board wrote', `${n} values`);
}

async function drive(page, ctx, shot) {
  const counter = ctx.offered.find((o) => o.kind === 'counter').ids[0];
  const dio = ctx.offered.find((o) => o.kind === 'dio').ids[0];
  await register(page, 'counter', counter);
  await register(page, 'dio', dio);
  await checkRefusedSetup(page, ctx, counter);
  await startAcquisition(page, counter, 'counter', { channels: 8, rate: 1000000 });
  await startAcquisition(page, dio, 'input', { rate: 1000000 });
  await runOutput(page, ctx, dio, 200000);
  const recording = await startRecording(page, ctx, counter);
  await checkMoving(page, ctx, counter, 'counter');
  await checkMoving(page, ctx, dio, 'input');
  // The page's own pace, for the record (the figure depends on the machine).
  console.log(`page pace while both acquisitions run: ${await page.$eval('#pace', (e) => e.textContent)}`);
  if (shot) {
    await page.screenshot({ path: shot, fullPage: true });
    console.log(`screenshot: ${shot}`);
  }
  if (recording) await stopRecording(page, ctx, counter);
  await checkPause(page, counter, 'counter', '20,000', shot);
  await checkPause(page, dio, 'input', '2,000', shot);
  await stopAndCompare(page, ctx, counter, 'counter');
  await checkMarks(page, ctx, counter);
  await checkEdges(page, await stopAndCompare(page, ctx, dio, 'input'), dio);
  for (const id of [counter, dio]) await press(page, id, null, 'release');
  await waitFor(page, 'both boards released through the page', () => !document.querySelector('article.board'));
  check((await api(ctx, '/api/boards')).boards.length === 0, 'the panel holds no board after the releases');
}

// Another page's board shows read only; a page closed with its board
// running: the panel stops and releases it.
async function checkSecondPage(browser, first, address, ctx, id) {
  const page = await browser.newPage();
  await page.goto(address);
  await waitFor(page, 'a second page opened its session', () => !document.querySelector('#register').disabled);
  await register(page, 'counter', id);
  await startAcquisition(page, id, 'counter', { channels: 2, rate: 100000 });
  await waitFor(first, 'the first page shows the second page\'s board read only', (b) => {
    const card = document.querySelector(`article.board[data-board="${b}"]`);
    return card && card.classList.contains('foreign') && /another session/.test(card.querySelector('.summary').textContent)
      && [...card.querySelectorAll('button')].every((x) => x.offsetParent === null);
  }, id);
  await page.close();
  let boards = [];
  for (let i = 0; i < 600; ++i) {
    boards = (await api(ctx, '/api/boards')).boards;
    if (boards.length === 0) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  check(boards.length === 0, 'a page closed with its board running: the panel released the board',
    JSON.stringify(boards.map((b) => [b.board, b.counter && b.counter.state])));
}

async function main() {
  const panel = opt('--exe') ? await startPanel(opt('--wine'), opt('--exe'), opt('--web')) : null;
  const address = panel ? panel.address : opt('--address');
  const { browser, close } = await launchChromium();
  try {
    const ctx = await checkRefusals(address);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.stack.split('\n').slice(0, 3).join(' ')));
    // The refused set-up's answer (400) is the one failed request the page
    // makes, and a panel without recording answers its start with 501.
    page.on('console', (m) => {
      const refused = /status of (400|501)/.test(m.text()) && (m.location()?.url || '').endsWith('/api/command');
      if (m.type() === 'error' && !refused) errors.push(`${m.text()} ${m.location()?.url || ''}`);
    });
    // Everything the page loads comes from the panel: nothing from the network.
    const elsewhere = [], loaded = [];
    page.on('request', (r) => {
      const u = new URL(r.url());
      loaded.push(u.pathname);
      if (!['http:', 'ws:', 'data:'].includes(u.protocol) || (u.protocol !== 'data:' && u.host !== new URL(address).host)) {
        elsewhere.push(r.url());
      }
    });
    await page.goto(address);
    await waitFor(page, 'the page opened its session', () => !document.querySelector('#register').disabled);
    await drive(page, ctx, opt('--shot'));
    check(errors.length === 0, 'no error in the page\'s console', errors.slice(0, 5).join(' | '));
    check(elsewhere.length === 0 && loaded.includes('/vendor/uplot/uPlot.esm.js'),
      'the page loaded nothing but from the panel, the plotting library included', elsewhere.slice(0, 5).join(' '));
    await checkSecondPage(browser, page, address, ctx, ctx.offered.find((o) => o.kind === 'counter').ids[0]);
  } finally {
    await close();
    if (panel) check(await stopPanel(panel.child) === 0, 'the panel exits with 0 on Ctrl-C');
  }
  console.log(`browser test: ${failures === 0 ? 'passed' : `${failures} checks failed`}`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => { console.log(`FAIL ${e.stack}`); process.exit(1); });
