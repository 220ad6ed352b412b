// Small helpers for building and filling the page.

// h('div.card', {onclick}, child...) : an element with classes, attributes
// (on* as listeners) and children (strings become text).
export function h(spec, attrs = {}, ...children) {
  const [tag, ...classes] = spec.split('.');
  const el = document.createElement(tag || 'div');
  if (classes.length) el.className = classes.join(' ');
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(el.dataset, v);
    else if (v !== false && v !== null && v !== undefined) el.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) {
    if (c !== null && c !== undefined) el.append(c instanceof Node ? c : String(c));
  }
  return el;
}

// Sets an element's text only when it changed (state arrives 5 times a second).
export function setText(el, text) {
  const s = String(text);
  if (el.textContent !== s) el.textContent = s;
}

const group = new Intl.NumberFormat('en-US');
export const fmtInt = (n) => (n === null || n === undefined ? '–' : group.format(n));

// 1234567 -> "1.23 M"
export function fmtSi(n, digits = 3) {
  if (n === null || n === undefined || !Number.isFinite(n)) return '–';
  const a = Math.abs(n);
  for (const [f, s] of [[1e9, ' G'], [1e6, ' M'], [1e3, ' k']]) {
    if (a >= f) return `${(n / f).toPrecision(digits)}${s}`;
  }
  return `${Number(n.toPrecision(digits))}`;
}

export const hex = (n, width = 4) => `0x${(n >>> 0).toString(16).padStart(width, '0')}`;

// A button named by its action (data-action), as the tests find it.
export function button(action, label, onclick) {
  return h('button', { type: 'button', 'data-action': action, onclick }, label);
}

// A labelled form field: label text, then the input.
export function field(label, input) {
  return h('label.field', {}, h('span', {}, label), input);
}

export function numberInput(name, value, min, max) {
  return h('input', { type: 'number', name, value, min, max, step: 1 });
}

export function select(name, options, value) {
  return h('select', { name }, options.map(([v, text]) =>
    h('option', { value: v, selected: String(v) === String(value) }, text)));
}

// A row of "name value" pairs whose values are filled in later: returns the
// element and a map from key to the value's element.
export function stats(items) {
  const cells = {};
  const el = h('dl.stats', {}, items.map(([key, label]) => {
    cells[key] = h('dd', { 'data-stat': key }, '–');
    return h('div', {}, h('dt', {}, label), cells[key]);
  }));
  return { el, cells };
}
