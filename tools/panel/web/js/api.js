// The panel's API as the page speaks it: JSON commands over HTTP, the
// session's state socket, and the binary frame streams. The token comes
// from the page's own address (?token=...) and goes with every request.

const token = () => new URLSearchParams(location.search).get('token') || '';

// A refusal or a failed call, with the panel's error body.
export class ApiError extends Error {
  constructor(status, body) {
    super(describeError(status, body));
    this.status = status;
    this.body = body;
  }
}

// "Velkaron_SamplingInit: Velkaron_ErrBusy (30006)" for a failed library
// call, "driver result 12 (Velkaron_... call)" for a driver's own code, else
// the panel's message.
export function describeError(status, body) {
  if (!body || typeof body !== 'object') return `HTTP ${status}`;
  if (body.call) {
    const name = body.driver ? 'driver result' : body.result_name;
    return `${body.call} failed: ${name} (${body.result})`;
  }
  return `${body.message || body.error || 'refused'} [${body.error || status}]`;
}

async function request(method, path, body) {
  const headers = { Authorization: `Bearer ${token()}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(path, { method, headers, cache: 'no-store',
    body: body === undefined ? undefined : JSON.stringify(body) });
  const type = res.headers.get('Content-Type') || '';
  const data = type.includes('json') ? await res.json() : await res.arrayBuffer();
  if (!res.ok) throw new ApiError(res.status, data);
  return data;
}

export const getJson = (path) => request('GET', path);
export const getBinary = (path) => request('GET', path);

export function command(session, name, fields = {}) {
  return request('POST', '/api/command', { command: name, session, ...fields });
}

function socket(path) {
  const ws = new WebSocket(`ws://${location.host}${path}${path.includes('?') ? '&' : '?'}token=${token()}`);
  ws.binaryType = 'arraybuffer';
  return ws;
}

// The state socket: onHello(session), onState(boards, offered),
// onEvent(event) for each event the panel took, onEventsDropped(n), onClose(). The session lives as long as this socket.
export function openSession(handlers) {
  const ws = socket('/api/session');
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.type === 'hello') handlers.onHello(msg.session, msg.api);
    else if (msg.type === 'state') handlers.onState(msg.boards, msg.offered);
    else if (msg.type === 'events') {
      for (const ev of msg.events) handlers.onEvent(ev);
      if (msg.dropped) handlers.onEventsDropped?.(msg.dropped);
    }
  };
  ws.onclose = () => handlers.onClose();
  return ws;
}

// One message of frames (a stream message or a raw answer): its header's
// fields and the values as a Uint32Array view, frame-major.
export function parseFrames(buffer) {
  const v = new DataView(buffer);
  const magic = String.fromCharCode(v.getUint8(0), v.getUint8(1), v.getUint8(2), v.getUint8(3));
  const headerSize = v.getUint16(4, true);
  if (magic !== 'VKPF' || headerSize < 32) throw new Error('not a frame message');
  const channels = v.getUint16(10, true), count = v.getUint32(12, true);
  return {
    stream: v.getUint16(6, true), board: v.getInt16(8, true), channels, count,
    first: Number(v.getBigUint64(16, true)), missed: Number(v.getBigUint64(24, true)),
    values: new Uint32Array(buffer, headerSize, count * channels),
  };
}

// A board's frame stream (stream "counter" or "input"); onFrames(message).
export function openStream(board, stream, onFrames, onClose) {
  const ws = socket(`/api/boards/${board}/${stream}/stream`);
  ws.onmessage = (m) => onFrames(parseFrames(m.data));
  ws.onclose = onClose;
  return ws;
}

export async function fetchRaw(board, stream, frames) {
  return parseFrames(await getBinary(`/api/boards/${board}/${stream}/raw?frames=${frames}`));
}
