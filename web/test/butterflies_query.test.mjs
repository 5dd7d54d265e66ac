// The butterflies page's query: read, checked and written back by readQuery().
import assert from "node:assert/strict";
import { test } from "node:test";

import { readQuery, readValues, writeQuery } from "../butterflies.js";

// A message as it reads on the page, where each echoed value, set between
// U+2068 and U+2069, is shown in a <bdi> of its own.
function plain(message) {
  return (message ?? "").replace(/[\u2068\u2069]/g, "");
}

// A valid query, the state it stands for, and the one form it is written in.
const valid = [
  ["", { n: 8, kind: "impulse", parameter: 1 }, "?n=8&input=impulse:1"],
  ["?n=4", { n: 4, kind: "impulse", parameter: 1 }, "?n=4&input=impulse:1"],
  ["?input=impulse:7", { n: 8, kind: "impulse", parameter: 7 }, "?n=8&input=impulse:7"],
  ["?n=32&input=impulse:031", { n: 32, kind: "impulse", parameter: 31 }, "?n=32&input=impulse:31"],
  ["?n=16&input=constant", { n: 16, kind: "constant" }, "?n=16&input=constant"],
  ["?input=alternating&n=4", { n: 4, kind: "alternating" }, "?n=4&input=alternating"],
  ["?n=8&input=cos:0", { n: 8, kind: "cos", parameter: 0 }, "?n=8&input=cos:0"],
  ["?n=8&input=sin:4", { n: 8, kind: "sin", parameter: 4 }, "?n=8&input=sin:4"],
  ["?n=8&input=tone:2.50", { n: 8, kind: "tone", parameter: 2.5 }, "?n=8&input=tone:2.5"],
  ["?n=8&input=tone:.5", { n: 8, kind: "tone", parameter: 0.5 }, "?n=8&input=tone:0.5"],
  ["?values=1,2-1i,0.5i,-0.25", { n: 4, kind: "values", values: [[1, 0], [2, -1], [0, 0.5], [-0.25, 0]] },
    "?n=4&values=1,2-1i,0.5i,-0.25"],
  ["?n=4&values=1%2Bi,%20-i%20,\u22123,1e-2-2.5e1i", { n: 4, kind: "values", values: [[1, 1], [0, -1], [-3, 0], [0.01, -25]] },
    "?n=4&values=1%2B1i,-1i,-3,0.01-25i"],
  ["?n=4&values=100,-100i,0,0", { n: 4, kind: "values", values: [[100, 0], [0, -100], [0, 0], [0, 0]] },
    "?n=4&values=100,-100i,0,0"],
];

for (const [query, state, written] of valid) {
  test(`reads ${JSON.stringify(query)} as ${written}`, () => {
    const read = readQuery(query);
    assert.equal(read.message, undefined);
    const expected = state.kind === "values"
      ? { ...state, values: state.values.map(([re, im]) => ({ re, im })) } : state;
    assert.deepEqual(read.state, expected);
    assert.equal(read.query, written);
    assert.equal(writeQuery(read.state), written);
    assert.deepEqual(readQuery(written).state, read.state);
  });
}

// A query that is refused, and the message that says why.
const invalid = [
  ["?n=7", /^n is "7": it must be 4, 8, 16 or 32\.$/],
  ["?n=2", /^n is "2"/],
  ["?n=8.0", /^n is "8\.0"/],
  ["?n=", /^The parameter n is empty\.$/],
  ["?n=8&n=8", /^The parameter n is given more than once\.$/],
  ["?size=8", /^The page has no parameter "size"/],
  ["?input=square", /^The input "square" is not one of impulse, constant, alternating, cos, sin, tone\.$/],
  ["?input=impulse", /^The input impulse takes one parameter, t: impulse:t\.$/],
  ["?input=impulse:1:2", /^The input impulse takes one parameter/],
  ["?input=impulse:8", /^t = 8 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:-1", /^t "-1" is not a whole number/],
  ["?input=impulse:", /^t is empty/],
  ["?input=cos:5", /^K = 5 is outside 0 to 4 for n = 8\.$/],
  ["?input=sin:1.5", /^K "1\.5" is not a whole number/],
  ["?input=tone:4.5", /^F = 4\.5 is outside 0 to 4 for n = 8\.$/],
  ["?input=tone:1e1", /^F "1e1" is not a number/],
  ["?input=constant:1", /^The input constant takes no parameter\.$/],
  ["?n=4&values=1,2,3", /^There are 3 values: n = 4 takes 4\.$/],
  ["?values=1,2,3", /^There are 3 values: give 4, 8, 16 or 32, or say n\.$/],
  ["?n=4&values=1,,3,4", /^Value 2 is empty\.$/],
  ["?n=4&values=1,2j,3,4", /^Value 2, "2j", is not a number/],
  ["?n=4&values=1,2--1i,3,4", /^Value 2, "2--1i", is not a number/],
  ["?n=4&values=1,Infinity,3,4", /^Value 2, "Infinity", is not a number/],
  ["?n=4&values=1,100.5,3,4", /^Value 2, 100\.5, has a part outside −100 to 100\.$/],
  ["?n=4&values=1,1e400,3,4", /^Value 2, 1e400, has a part outside/],
  ["?n=4&input=constant&values=1,2,3,4", /^The query gives both input and values: give one of them\.$/],
  ["?input=tone:-0", /^F "-0" is not a number/],
  ["?n=8&input=tone:4.000000000000001", /^F = 4\.000000000000001 is outside 0 to 4 for n = 8\.$/],
  // Echoed as given: quotes and backslashes as they are, a tab by its code
  // point, a long value cut where it does not split a surrogate pair.
  ["?n=4&values=1,2,3,a%22b%5Cc%09d", /^Value 4, "a"b\\cU\+0009d", is not a number/],
  [`?n=4&values=1,2,3,${"x".repeat(39)}%F0%9F%98%80`, /^Value 4, "x{39}…", is not a number/],
  // Characters that reorder text are named, not echoed.
  ["?n=4&values=%E2%80%AE1,2,3,4", /^The URL holds U\+202E, a control character that reorders the text around it: the page refuses it\.$/],
  ["?n=8&input=tone:1%E2%81%A6", /^The URL holds U\+2066, a control character/],
  ["?n%D8%9C=8", /^The URL holds U\+061C, a control character/],
];

for (const [query, message] of invalid) {
  test(`refuses ${query}`, () => {
    const read = readQuery(query);
    assert.equal(read.state, undefined);
    assert.match(plain(read.message), message);
    assert.doesNotMatch(read.message, /[\u202A-\u202E\u2066\u2067\u200E\u200F\u061C]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
}

// Typed values: a character that reorders text is refused by its code point,
// and an echoed value is isolated, as typed.
const typed = [
  ["1,2,3,\u202E4 abc", "Value 4 holds U+202E, a control character that reorders the text around it: the page refuses it."],
  ["1,\u200F2,3,4", "Value 2 holds U+200F, a control character that reorders the text around it: the page refuses it."],
  ['1,2,3,a"b\\c\td', 'Value 4, "\u2068a"b\\cU+0009d\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2,3,\u05D0\u05D1", 'Value 4, "\u2068\u05D0\u05D1\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
];

for (const [text, message] of typed) {
  test(`typed values ${JSON.stringify(text)} are refused`, () => {
    assert.deepEqual(readValues(text, 4), { message });
  });
}

// Every state that the page writes reads back as the same state: edge values
// of each preset's parameter and of typed values' parts, among them the
// forms that String() writes with an exponent.  [state, whether it is taken]
// The doubles next to a positive x.
const neighbour = (x, step) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  view.setBigUint64(0, view.getBigUint64(0) + step);
  return view.getFloat64(0);
};
const nextUp = (x) => neighbour(x, 1n);
const nextDown = (x) => neighbour(x, -1n);
const tiny = [Number.MIN_VALUE, 2.2250738585072014e-308, 1e-300, 1e-7, 1.5e-7, 9.999999999999999e-7, 1e-6];
const edgeStates = [
  ...[...tiny, 0, 0.1 + 0.2, 1 / 3, Math.fround(0.1), 2.5, nextDown(4), 4].map((parameter) => [{ n: 8, kind: "tone", parameter }, true]),
  [{ n: 8, kind: "tone", parameter: nextUp(4) }, false],
  [{ n: 32, kind: "tone", parameter: nextDown(16) }, true],
  [{ n: 4, kind: "tone", parameter: 1e-7 }, true],
  ...[4, 8, 16, 32].map((n) => [{ n, kind: "impulse", parameter: n - 1 }, true]),
  [{ n: 32, kind: "sin", parameter: 16 }, true],
  [{ n: 32, kind: "cos", parameter: 17 }, false],
  ...[...tiny, 0, -0, 100, -100, nextDown(100), 1 / 3].map((x) =>
    [{ n: 4, kind: "values", values: [{ re: x, im: 0 }, { re: 0, im: x }, { re: x, im: -x }, { re: 1, im: 1 }] }, true]),
  [{ n: 4, kind: "values", values: [{ re: nextUp(100), im: 0 }, { re: 0, im: 0 }, { re: 0, im: 0 }, { re: 0, im: 0 }] }, false],
];

for (const [state, taken] of edgeStates) {
  const label = state.kind === "values" ? `values ${state.values.map(({ re, im }) => `${re},${im}`).join(" ")}` : `${state.kind}:${state.parameter}`;
  test(`n = ${state.n}, ${label}: ${taken ? "reads back as itself" : "is refused"}`, () => {
    const query = writeQuery(state);
    assert.doesNotMatch(query, /\de[-+]?\d/i, query);
    const read = readQuery(query);
    if (taken) {
      assert.equal(read.message, undefined, `${query}: ${read.message}`);
      assert.deepStrictEqual(read.state, state);
      assert.equal(read.query, query);
    } else {
      assert.equal(read.state, undefined, query);
      assert.match(plain(read.message), /is outside|has a part outside/);
    }
  });
}
