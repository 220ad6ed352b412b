// The page's data handling without a browser: the column decimation of the
// live plots, the pattern editor, and the naming of a failed call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ColumnDecimator, LogicDecimator } from '../../../tools/panel/web/js/decimate.js';
import { parsePattern } from '../../../tools/panel/web/js/pattern.js';
import { describeError } from '../../../tools/panel/web/js/api.js';

// Frames first..first+n-1 of 2 channels: channel 0 counts up by 2 a frame,
// channel 1 runs down from 1000, so min, max and last differ per column.
function frames(first, n) {
  const v = new Uint32Array(2 * n);
  for (let i = 0; i < n; ++i) { v[2 * i] = 2 * (first + i); v[2 * i + 1] = 1000 - (first + i); }
  return v;
}

test('columns keep min, max and last of the frames they cover, whatever the messages\' split', () => {
  const whole = new ColumnDecimator(2, 4, 3), split = new ColumnDecimator(2, 4, 3);
  whole.push(0, frames(0, 12));
  for (const [first, n] of [[0, 1], [1, 4], [5, 6], [11, 1]]) split.push(first, frames(first, n));
  for (const d of [whole, split]) {
    const s = d.series(10);
    assert.deepEqual(s.x, [0, 0.3, 0.6, 0.9]);
    assert.deepEqual(s.band[0], [0, 4, 6, 10, 12, 16, 18, 22]);
    assert.deepEqual(s.band[1], [998, 1000, 995, 997, 992, 994, 989, 991]);
    // Rate from the last values of neighbouring columns: 6 counts in 0.3 s.
    assert.deepEqual(s.rates[0].map((r) => r && Math.round(r)), [null, 20, 20, 20]);
    assert.deepEqual(s.rates[1].map((r) => r && Math.round(r)), [null, -10, -10, -10]);
  }
});

test('a gap in the stream leaves empty columns and no rate across it', () => {
  const d = new ColumnDecimator(2, 4, 3);
  d.push(0, frames(0, 3));
  d.push(9, frames(9, 3));  // columns 1 and 2 never arrive
  const s = d.series(10);
  assert.deepEqual(s.band[0], [0, 4, null, null, null, null, 18, 22]);
  assert.deepEqual(s.rates[0], [null, null, null, null]);
});

test('past the last column the oldest go, and the rest stay in order', () => {
  const d = new ColumnDecimator(2, 4, 3);
  d.push(0, frames(0, 10));
  d.push(10, frames(10, 11));  // frames 0..20: columns 0..6, the newest 4 kept
  const s = d.series(10);
  assert.deepEqual(s.x.map((x) => Math.round(x * 10) / 10), [0.9, 1.2, 1.5, 1.8]);
  assert.deepEqual(s.band[0], [18, 22, 24, 28, 30, 34, 36, 40]);
});

test('logic columns tell high, low and changed bits apart', () => {
  const d = new LogicDecimator(3, 4);
  d.push(0, Uint32Array.from([0b01, 0b11, 0b01, 0b01, 0b10, 0b10]));
  d.push(8, Uint32Array.from([0b00, 0b00, 0b00, 0b00]));  // column 1 half filled, column 2 after a gap
  const c = d.columnsInOrder();
  assert.deepEqual([...c.and], [0b01, 0b10, 0b00]);
  assert.deepEqual([...c.or], [0b11, 0b10, 0b00]);
  assert.deepEqual([...c.filled], [1, 1, 1]);
  d.push(16, Uint32Array.from([1]));  // column 4: columns 2, 3 and 4 kept, 3 empty
  assert.deepEqual([...d.columnsInOrder().filled], [1, 0, 1]);
});

test('the pattern editor reads hex and decimal values and refuses the rest', () => {
  assert.deepEqual(parsePattern('0x1 2,\n0XfF; 4294967295'), [1, 2, 255, 0xffffffff]);
  for (const bad of ['', '  ', '0x100000000', '4294967296', '-1', '1.5', '0xg', 'ten']) {
    assert.throws(() => parsePattern(bad), undefined, bad);
  }
});

test('a failed call is named by the library\'s result name or as a driver result, never a bare number', () => {
  const cases = [
    [502, { error: 'call_failed', call: 'Velkaron_SamplingInit', result: 30006, result_name: 'Velkaron_ErrBusy', driver: false },
      'Velkaron_SamplingInit failed: Velkaron_ErrBusy (30006)'],
    [502, { error: 'call_failed', call: 'Velkaron_DioDmTransferStart', result: 7, result_name: 'driver result', driver: true },
      'Velkaron_DioDmTransferStart failed: driver result (7)'],
    [400, { error: 'bad_value', message: 'channels: 9 is out of range 1..8', field: 'channels' },
      'channels: 9 is out of range 1..8 [bad_value]'],
    [404, null, 'HTTP 404'],
  ];
  for (const [status, body, want] of cases) assert.equal(describeError(status, body), want);
});
