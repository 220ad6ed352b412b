// Reduces a stream of frames to a fixed number of pixel columns as it
// arrives, so a draw costs the same whatever the frame rate: each column
// keeps, per channel, the smallest, the largest and the last value of the
// frames it covers. Columns are aligned on frame numbers (column k covers
// frames k*B .. k*B+B-1), so a gap in the stream leaves empty columns
// instead of joining values that are not neighbours.

export class ColumnDecimator {
  constructor(channels, columns, framesPerColumn) {
    this.channels = channels;
    this.columns = columns;
    this.framesPerColumn = Math.max(1, Math.floor(framesPerColumn));
    const n = channels * columns;
    this.min = new Float64Array(n);
    this.max = new Float64Array(n);
    this.last = new Float64Array(n);
    this.filled = new Uint8Array(columns);  // column holds at least one frame
    this.newest = -1;                        // newest column number written
  }

  // frames: a Uint32Array of whole frames, channel values interleaved; first
  // the frame number of its first frame.
  push(first, frames) {
    const ch = this.channels, B = this.framesPerColumn, cols = this.columns;
    const count = Math.floor(frames.length / ch);
    let i = 0;
    while (i < count) {
      const frame = first + i;
      const col = Math.floor(frame / B);
      const end = Math.min(count, (col + 1) * B - first);
      this.openColumn(col);
      const slot = col % cols, base = slot * ch;
      for (let c = 0; c < ch; ++c) {
        let lo = this.min[base + c], hi = this.max[base + c];
        for (let f = i * ch + c, stop = end * ch; f < stop; f += ch) {
          const v = frames[f];
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        this.min[base + c] = lo;
        this.max[base + c] = hi;
        this.last[base + c] = frames[(end - 1) * ch + c];
      }
      i = end;
    }
  }

  openColumn(col) {
    if (col <= this.newest) return;
    const cols = this.columns, ch = this.channels;
    // Every column skipped over (a gap, or the first push) is emptied.
    const from = Math.max(this.newest + 1, col - cols + 1);
    for (let k = from; k <= col; ++k) {
      const slot = k % cols;
      this.filled[slot] = k === col ? 1 : 0;
      this.min.fill(Infinity, slot * ch, slot * ch + ch);
      this.max.fill(-Infinity, slot * ch, slot * ch + ch);
    }
    this.newest = col;
  }

  // The columns oldest first as plot data: x in seconds (frame / rate), and
  // for each channel its min and max interleaved on the same x, so the line
  // runs down and up each column; rate (per second, from the last values of
  // neighbouring columns) one point per column. Empty columns give null.
  series(rate, scale = 1) {
    const cols = this.columns, ch = this.channels, B = this.framesPerColumn;
    const x2 = new Array(2 * cols), x = new Array(cols);
    const band = [], rates = [];
    for (let c = 0; c < ch; ++c) { band.push(new Array(2 * cols)); rates.push(new Array(cols)); }
    const oldest = this.newest - cols + 1;
    const span = B / rate;
    for (let j = 0; j < cols; ++j) {
      const col = oldest + j, slot = ((col % cols) + cols) % cols;
      const ok = col >= 0 && this.filled[slot] === 1;
      const prev = ((col - 1) % cols + cols) % cols;
      const prevOk = ok && j > 0 && this.filled[prev] === 1;
      const t = (col * B) / rate;
      x[j] = t; x2[2 * j] = t; x2[2 * j + 1] = t;
      for (let c = 0; c < ch; ++c) {
        const k = slot * ch + c;
        band[c][2 * j] = ok ? this.min[k] * scale : null;
        band[c][2 * j + 1] = ok ? this.max[k] * scale : null;
        rates[c][j] = prevOk ? (this.last[k] - this.last[prev * ch + c]) / span : null;
      }
    }
    return { x2, band, x, rates };
  }
}

// The same column reduction for digital input values: a column keeps the AND
// and the OR of its values, so a bit is high for the whole column, low for
// the whole column, or changed within it (drawn as a logic analyser draws a
// stretch too dense to resolve).
export class LogicDecimator {
  constructor(columns, framesPerColumn) {
    this.columns = columns;
    this.framesPerColumn = Math.max(1, Math.floor(framesPerColumn));
    this.and = new Uint32Array(columns);
    this.or = new Uint32Array(columns);
    this.filled = new Uint8Array(columns);
    this.newest = -1;
  }

  push(first, values) {
    const B = this.framesPerColumn, cols = this.columns;
    let i = 0;
    while (i < values.length) {
      const col = Math.floor((first + i) / B);
      const end = Math.min(values.length, (col + 1) * B - first);
      this.openColumn(col);
      const slot = col % cols;
      let a = this.and[slot], o = this.or[slot];
      for (let f = i; f < end; ++f) { a &= values[f]; o |= values[f]; }
      this.and[slot] = a; this.or[slot] = o;
      i = end;
    }
  }

  openColumn(col) {
    if (col <= this.newest) return;
    const cols = this.columns;
    for (let k = Math.max(this.newest + 1, col - cols + 1); k <= col; ++k) {
      const slot = k % cols;
      this.filled[slot] = k === col ? 1 : 0;
      this.and[slot] = 0xffffffff;
      this.or[slot] = 0;
    }
    this.newest = col;
  }

  // Oldest first: { first: frame number of the first column, and, or, filled }.
  columnsInOrder() {
    const cols = this.columns, out = { and: new Uint32Array(cols), or: new Uint32Array(cols),
      filled: new Uint8Array(cols), first: (this.newest - cols + 1) * this.framesPerColumn };
    for (let j = 0; j < cols; ++j) {
      const col = this.newest - cols + 1 + j;
      if (col < 0) continue;
      const slot = col % cols;
      out.and[j] = this.and[slot]; out.or[j] = this.or[slot]; out.filled[j] = this.filled[slot];
    }
    return out;
  }
}
