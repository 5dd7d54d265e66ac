// The butterflies page's graph: graphLayout() places every column, wire,
// heading and value for a run and a width, with no document.
import assert from "node:assert/strict";
import { test } from "node:test";

import { graphLayout, graphRows } from "../butterflies.js";

// A run as butterflies.wasm records it, for n: fft's stages of span n, n/2,
// ..., 2, each butterfly on x[k] and x[k + span/2], and the exchanges of
// the bit-reversed reordering.  The values are made up: the layout reads
// only their text.
function run(n) {
  const stageCount = Math.log2(n);
  const butterflies = [];
  for (let stage = 1, span = n; span >= 2; stage += 1, span /= 2) {
    for (let j = 0; j < span / 2; j += 1) {
      for (let k = j; k < n; k += span) {
        const angle = (2 * Math.PI * j) / span;
        butterflies.push({ index: butterflies.length, stage, span, j, k, p: k + span / 2,
          twiddle: { re: Math.round(1e4 * Math.cos(angle)) / 1e4, im: -Math.round(1e4 * Math.sin(angle)) / 1e4 } });
      }
    }
  }
  const bits = stageCount;
  const reversed = (i) => parseInt(i.toString(2).padStart(bits, "0").split("").reverse().join(""), 2);
  const exchanges = [];
  for (let i = 0; i < n; i += 1) {
    if (i < reversed(i)) {
      exchanges.push([i, reversed(i)]);
    }
  }
  const columns = Array.from({ length: stageCount + 2 }, (_, c) =>
    Array.from({ length: n }, (__, r) => ({ re: c + r / 10, im: r % 3 === 0 ? 0 : -r })));
  return { n, stageCount, columns, butterflies, exchanges };
}

// 7 px a character, and a value written as the page writes it: its real
// part, and its imaginary part on a line of its own.
const measure = (text) => 7 * text.length;
const lines = ({ re, im }) => (im === 0 ? [String(re)] : re === 0 ? [`${im}i`] : [String(re), `${im < 0 ? "-" : "+"}${Math.abs(im)}i`]);
const layout = (result, available) => graphLayout(result, { available, family: "sans-serif", lines, measure });

for (const n of [4, 8, 16, 32]) {
  for (const available of [300, 878, 3000]) {
    test(`n = ${n} in ${available} px: columns apart, wires on their rows, the reordering to its bins`, () => {
      const result = run(n);
      const g = layout(result, available);
      const { rowY, box, lefts } = g;
      assert.equal(lefts.length, result.stageCount + 2);
      // Each column's box clear of the next, with the gap between them.
      for (let c = 1; c < lefts.length; c += 1) {
        const gap = c === lefts.length - 1 ? g.reorderGap : g.stageGap;
        assert.equal(lefts[c] - lefts[c - 1], box + gap, `column ${c}`);
      }
      assert.equal(g.width, lefts.at(-1) + box + 8);
      assert.equal(g.height, graphRows(n).height);
      // Every butterfly's wires leave its rows in the column before and
      // reach them in its stage's column, crossing between.
      assert.equal(g.wires.length, result.butterflies.length);
      for (const { butterfly: { stage, k, p }, lines: wires } of g.wires) {
        const left = lefts[stage - 1] + box;
        const right = lefts[stage];
        const ends = wires.map(({ x1, y1, x2, y2, kind }) => [kind, x1, y1, x2, y2]);
        const xm = left + g.cross;
        assert.deepEqual(ends, [["sum", left, rowY(k), xm, rowY(k)], ["sum", left, rowY(p), xm, rowY(k)],
          ["sum", xm, rowY(k), right, rowY(k)], ["difference", left, rowY(k), xm, rowY(p)],
          ["difference subtracted", left, rowY(p), xm, rowY(p)], ["difference", xm, rowY(p), right, rowY(p)]],
        `stage ${stage}, x[${k}] and x[${p}]`);
        assert.ok(g.cross > 0 && xm < right, `the wires of stage ${stage} cross inside the gap`);
      }
      // The reordering takes index r to its bit-reversed index.
      const to = Array.from({ length: n }, (_, r) => r);
      for (const [i, j] of result.exchanges) {
        [to[i], to[j]] = [j, i];
      }
      assert.deepEqual(g.reorder.map(({ y1, y2, kind }) => [y1, y2, kind]),
        to.map((j, r) => [rowY(r), rowY(j), j === r ? "stay" : "exchange"]));
      // A value for every row of every column, at its column and row.
      assert.deepEqual(g.nodes.map(({ column, row, x, y }) => [column, row, x, y]),
        result.columns.flatMap((values, c) => values.map((_, r) => [c, r, lefts[c], rowY(r)])));
      // Each stage named above the gap its butterflies cross, with its span.
      for (let s = 1; s <= result.stageCount; s += 1) {
        const centre = lefts[s - 1] + box + g.stageGap / 2;
        assert.deepEqual(g.headings.filter((h) => h.x === centre).map((h) => h.text), [`stage ${s}`, `span ${n / 2 ** (s - 1)}`]);
      }
      assert.deepEqual(g.indices.map((index) => [index.text, index.y]), to.map((_, r) => [String(r), rowY(r) + 4]));
    });
  }
}

test("the gaps grow with the room to spare, up to twice their least, and the graph fits where they can", () => {
  const result = run(8);
  const narrow = layout(result, 300);
  const wide = layout(result, 10000);
  assert.equal(wide.stageGap, 2 * narrow.stageGap);
  assert.equal(wide.reorderGap, 2 * narrow.reorderGap);
  const fitted = layout(result, 878);
  assert.ok(fitted.stageGap > narrow.stageGap && fitted.stageGap < wide.stageGap, JSON.stringify(fitted.stageGap));
  assert.ok(fitted.width <= 878, `${fitted.width} px`);
  // A frame narrower than 300 px is laid out as 300 px: the frame scrolls.
  assert.deepEqual(layout(result, 100).lefts, narrow.lefts);
});

test("up to n = 16 each value is written in a box that holds its widest line, and each twiddle beside its wire", () => {
  const result = run(8);
  result.columns[2][5] = { re: 12.3456789, im: -0.25 };
  const g = layout(result, 878);
  assert.equal(g.written, true);
  assert.equal(g.box, Math.ceil(measure("12.3456789") + 10));
  const node = g.nodes.find(({ column, row }) => column === 2 && row === 5);
  const step = g.fontSize + 2;
  assert.deepEqual(node.texts, [{ x: node.x + g.box / 2, y: node.y + 4 - step / 2, text: "12.3456789" },
    { x: node.x + g.box / 2, y: node.y + 4 + step / 2, text: "-0.25i" }]);
  const one = g.nodes.find(({ column, row }) => column === 0 && row === 0);
  assert.deepEqual(one.texts, [{ x: one.x + g.box / 2, y: one.y + 4, text: "0" }]);
  for (const { butterfly, labels } of g.wires) {
    assert.deepEqual(labels.map((label) => label.text), lines(butterfly.twiddle), `butterfly ${butterfly.index}`);
  }
});

test("a part that is rounding beside its column's largest is laid out as 0", () => {
  const result = run(4);
  result.columns[1] = [{ re: 4, im: 0 }, { re: 1.2246e-16, im: 0 }, { re: 0, im: 0 }, { re: 2, im: 0 }];
  const g = layout(result, 878);
  const texts = g.nodes.filter(({ column }) => column === 1).map((node) => node.texts.map((line) => line.text));
  assert.deepEqual(texts, [["4"], ["0"], ["0"], ["2"]]);
});

test("at n = 32 the values are dots, with no text and no twiddle on the graph", () => {
  const g = layout(run(32), 878);
  assert.equal(g.written, false);
  assert.equal(g.box, 12);
  assert.ok(g.nodes.every((node) => node.texts === undefined));
  assert.ok(g.wires.every((wire) => wire.labels.length === 0));
  assert.equal(g.cross, Math.floor(g.stageGap * 0.45));
});
