// The butterflies page's entry point, butterflies.wasm, called through its
// exports under Node's WASI as butterflies.js calls them: the calls that
// butterflies_preset and butterflies_run take, and those they refuse.
//
//   node butterflies_entry_point.test.mjs butterflies.wasm
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { WASI } from "node:wasi";

const [modulePath] = process.argv.slice(2);
if (!modulePath) {
  throw new Error("usage: butterflies_entry_point.test.mjs butterflies.wasm");
}
const module = await WebAssembly.compile(readFileSync(modulePath));

// A fresh instance, as the page opens it: a reactor, initialised once.
async function openEntryPoint() {
  const wasi = new WASI({ version: "preview1" });
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  const exports = instance.exports;
  const largest = exports.butterflies_largest_length();
  return {
    exports,
    largest,
    // The whole input array, re and im of each of its largest points.
    input: () => new Float64Array(exports.memory.buffer, exports.butterflies_input(), 2 * largest),
  };
}

const entryPoint = await openEntryPoint();
const { exports } = entryPoint;

// The presets by the numbers that butterflies.js passes.
const [impulse, constant, alternating, cosine, sine, tone] = [0, 1, 2, 3, 4, 5];
const names = ["impulse", "constant", "alternating", "cosine", "sine", "tone"];
const nextUp = (x) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  view.setBigUint64(0, view.getBigUint64(0) + 1n);
  return view.getFloat64(0);
};
const mostInt = 2 ** 31 - 1;
const leastInt = -(2 ** 31);

// Each call that is refused with -1: [why, preset, n, parameter].
const refused = [
  // A preset that the page does not offer.
  ["a preset below the first", -1, 8, 0],
  ["a preset past the last", 6, 8, 0],
  ["the largest int as a preset", mostInt, 8, 0],
  ["the least int as a preset", leastInt, 8, 0],
  // A length that the page does not offer.
  ...[0, 1, 2, 3, 6, 12, 64, -8, mostInt, leastInt].map((n) => [`n = ${n}`, constant, n, 0]),
  ["n = 64 for an impulse", impulse, 64, 1],
  ["n = 2 for a tone", tone, 2, 0.5],
  // The impulse: a whole t from 0 to n - 1.
  ["an impulse at t = n", impulse, 8, 8],
  ["an impulse at t = n at n = 32", impulse, 32, 32],
  ["an impulse between samples", impulse, 8, 1.5],
  ["an impulse just past a sample", impulse, 8, nextUp(1)],
  ["an impulse before the first sample", impulse, 8, -1],
  ["an impulse at NaN", impulse, 8, NaN],
  ["an impulse at infinity", impulse, 8, Infinity],
  // A cosine or a sine: a whole number of cycles from 0 to n / 2.
  ["a cosine between bins", cosine, 8, 1.5],
  ["a cosine past n / 2", cosine, 8, 5],
  ["a cosine of negative cycles", cosine, 8, -1],
  ["a sine between bins", sine, 8, 2.5],
  ["a sine just past a bin", sine, 16, nextUp(2)],
  ["a sine past n / 2", sine, 8, 5],
  ["a sine of n / 2 + 1 at n = 32", sine, 32, 17],
  ["a sine of negative cycles", sine, 8, -2],
  ["a sine of NaN cycles", sine, 8, NaN],
  // A tone: any number of cycles from 0 to n / 2.
  ["a tone past n / 2", tone, 8, 4.5],
  ["a tone just past n / 2", tone, 8, nextUp(4)],
  ["a tone of n cycles", tone, 4, 4],
  ["a tone of negative cycles", tone, 8, -0.5],
  ["a tone of NaN cycles", tone, 8, NaN],
  ["a tone of infinite cycles", tone, 8, Infinity],
  ["a tone of minus infinite cycles", tone, 8, -Infinity],
];

for (const [why, preset, n, parameter] of refused) {
  test(`butterflies_preset refuses ${why} with -1, and leaves the input as it was`, () => {
    const input = entryPoint.input();
    input.forEach((_, i) => {
      input[i] = 7.25 + i;
    });
    assert.equal(exports.butterflies_preset(preset, n, parameter), -1);
    entryPoint.input().forEach((x, i) => assert.equal(x, 7.25 + i, `input[${i}]`));
  });
}

// Each call that is taken, at the edges of its range: [preset, n,
// parameter], and what it writes into x[0 ... n - 1].
const expected = {
  [impulse]: (t, n, at) => (t === at ? 1 : 0),
  [constant]: () => 1,
  [alternating]: (t) => (t % 2 === 0 ? 1 : -1),
  // The cycles taken within one period first, as the preset takes them.
  [cosine]: (t, n, k) => Math.cos((2 * Math.PI * ((k * t) % n)) / n),
  [sine]: (t, n, k) => Math.sin((2 * Math.PI * ((k * t) % n)) / n),
  [tone]: (t, n, f) => Math.sin((2 * Math.PI * ((f * t) % n)) / n),
};
const taken = [
  [impulse, 4, 0], [impulse, 8, 7], [impulse, 32, 31], [impulse, 16, 3.0],
  [constant, 4, 0], [constant, 32, 0], [alternating, 8, 0], [alternating, 32, 0],
  [cosine, 8, 0], [cosine, 8, 4], [cosine, 32, 16], [cosine, 4, 1],
  [sine, 8, 0], [sine, 8, 4], [sine, 16, 3], [sine, 32, 16],
  [tone, 8, 0], [tone, 8, 2.5], [tone, 8, 4], [tone, 32, 16], [tone, 4, 0.125], [tone, 16, 7.999999999999999],
];

for (const [preset, n, parameter] of taken) {
  test(`butterflies_preset takes the ${names[preset]} at n = ${n}, ${parameter}, and butterflies_run runs it`, () => {
    assert.equal(exports.butterflies_preset(preset, n, parameter), 0);
    const input = entryPoint.input();
    for (let t = 0; t < n; t += 1) {
      const want = expected[preset](t, n, parameter);
      assert.ok(Math.abs(input[2 * t] - want) < 1e-14, `x[${t}] = ${input[2 * t]}, not ${want}`);
      assert.equal(input[2 * t + 1], 0, `x[${t}]'s imaginary part`);
    }
    assert.equal(exports.butterflies_run(n), Math.log2(n));
  });
}

for (const n of [0, 1, 2, 3, 6, 64, -4, mostInt, leastInt]) {
  test(`butterflies_run refuses n = ${n} with -1`, () => {
    assert.equal(exports.butterflies_run(n), -1);
  });
}
