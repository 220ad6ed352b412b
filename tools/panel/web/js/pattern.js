// The output's pattern presets, and the editor's text read as values.

const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
export const PRESETS = [
  ['walking', 'walking one, bits 0–7', range(8, (i) => 1 << i)],
  ['square', 'square wave on bit 0', [1, 0]],
  ['count', 'binary count 0–255', range(256, (i) => i)],
  ['alternate', 'alternating 0x5555 / 0xAAAA', [0x5555, 0xaaaa]],
  ['burst', 'burst of 3 pulses on bit 0, then quiet', [1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
];

// "1 0x2, 4\n8" -> [1, 2, 4, 8]; throws on anything that is not a value
// 0..2^32-1.
export function parsePattern(text) {
  const words = text.split(/[\s,;]+/).filter(Boolean);
  if (!words.length) throw new Error('the pattern is empty');
  return words.map((w) => {
    const v = /^0x[0-9a-f]+$/i.test(w) ? parseInt(w, 16) : /^\d+$/.test(w) ? Number(w) : NaN;
    if (!Number.isInteger(v) || v < 0 || v > 0xffffffff) throw new Error(`not a value 0..0xffffffff: ${w}`);
    return v;
  });
}
