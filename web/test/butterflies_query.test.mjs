// The butterflies page's query: read, checked and written back by readQuery().
import assert from "node:assert/strict";
import { test } from "node:test";

import { readParameter, readQuery, readValues, valuesOf, valuesText, writeQuery } from "../butterflies.js";

// A message as it reads on the page, where each echoed value, set between
// U+2068 and U+2069, is shown in a <bdi> of its own.
function plain(message) {
  return (message ?? "").replace(/[\u2068\u2069]/g, "");
}

// A valid query, the state it stands for (all steps shown unless it says
// step), and the one form it is written in.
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
  ["?n=4&values=1%2Bi,%20-i%20,\u22123,0.01-25i", { n: 4, kind: "values", values: [[1, 1], [0, -1], [-3, 0], [0.01, -25]] },
    "?n=4&values=1%2B1i,-1i,-3,0.01-25i"],
  ["?n=4&values=100,-100i,0,0", { n: 4, kind: "values", values: [[100, 0], [0, -100], [0, 0], [0, 0]] },
    "?n=4&values=100,-100i,0,0"],
  // Plain decimals as readDecimal reads them, everywhere: spaces (U+0020)
  // around a number ignored, a whole number written with a point taken, the
  // page's own minus, U+2212, taken as a minus.
  ["?n=%208%20&input=impulse:%202%20", { n: 8, kind: "impulse", parameter: 2 }, "?n=8&input=impulse:2"],
  ["?n=8.0&input=cos:2.000", { n: 8, kind: "cos", parameter: 2 }, "?n=8&input=cos:2"],
  ["?n=4&values=%202%20,\u22121\u22122i,\u2212i,-0", { n: 4, kind: "values", values: [[2, 0], [-1, -2], [0, -1], [-0, 0]] },
    "?n=4&values=2,-1-2i,-1i,-0"],
  // -0 is 0 for a preset's parameter.
  ["?input=tone:-0", { n: 8, kind: "tone", parameter: 0 }, "?n=8&input=tone:0"],
  // The step shown, from 0, the input, to log2(n) + 1, the reordering.
  ["?n=8&input=impulse:1&step=0", { n: 8, kind: "impulse", parameter: 1, step: 0 }, "?n=8&input=impulse:1&step=0"],
  ["?step=4", { n: 8, kind: "impulse", parameter: 1, step: 4 }, "?n=8&input=impulse:1&step=4"],
  ["?step=%202.0&n=32&input=constant", { n: 32, kind: "constant", step: 2 }, "?n=32&input=constant&step=2"],
  ["?n=32&input=constant&step=6", { n: 32, kind: "constant", step: 6 }, "?n=32&input=constant&step=6"],
  ["?n=4&values=1,2,3,4&step=3", { n: 4, kind: "values", values: [[1, 0], [2, 0], [3, 0], [4, 0]], step: 3 },
    "?n=4&values=1,2,3,4&step=3"],
];

function expectedState(state) {
  const withStep = { step: "all", ...state };
  return state.kind === "values" ? { ...withStep, values: state.values.map(([re, im]) => ({ re, im })) } : withStep;
}

for (const [query, state, written] of valid) {
  test(`reads ${JSON.stringify(query)} as ${written}`, () => {
    const read = readQuery(query);
    assert.equal(read.message, undefined);
    assert.deepStrictEqual(read.state, expectedState(state));
    assert.equal(read.query, written);
    assert.equal(writeQuery(read.state), written);
    assert.deepStrictEqual(readQuery(written).state, read.state);
  });
}

// A query that is refused, and the message that says why.
const invalid = [
  ["?n=7", /^n is "7": it must be 4, 8, 16 or 32\.$/],
  ["?n=2", /^n is "2"/],
  ["?n=-8", /^n is "-8": it must be 4, 8, 16 or 32\.$/],
  ["?n=8.5", /^n is "8\.5"/],
  ["?n=", /^The parameter n is empty\.$/],
  ["?n=8&n=8", /^The parameter n is given more than once\.$/],
  ["?size=8", /^The page has no parameter "size": only n, input or values, and step\.$/],
  ["?input=square", /^The input "square" is not one of impulse, constant, alternating, cos, sin, tone\.$/],
  ["?input=impulse", /^The input impulse takes one parameter, t: impulse:t\.$/],
  ["?input=impulse:1:2", /^The input impulse takes one parameter/],
  ["?input=impulse:", /^t is empty/],
  ["?input=constant:1", /^The input constant takes no parameter\.$/],
  // A negative value, or one past the range, is told its range; a fraction
  // where a whole number is needed is not a whole number.
  ["?input=impulse:8", /^t = 8 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:-1", /^t = -1 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:\u22121", /^t = −1 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:7.5", /^t = 7\.5 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:1.5", /^t "1\.5" is not a whole number: give the time of the impulse, from 0 to 7\.$/],
  ["?input=impulse:abc", /^t "abc" is not a number: give the time of the impulse, from 0 to 7\.$/],
  ["?input=cos:5", /^K = 5 is outside 0 to 4 for n = 8\.$/],
  ["?input=sin:-2", /^K = -2 is outside 0 to 4 for n = 8\.$/],
  ["?input=sin:1.5", /^K "1\.5" is not a whole number/],
  ["?input=tone:4.5", /^F = 4\.5 is outside 0 to 4 for n = 8\.$/],
  ["?input=tone:-0.5", /^F = -0\.5 is outside 0 to 4 for n = 8\.$/],
  ["?n=8&input=tone:4.000000000000001", /^F = 4\.000000000000001 is outside 0 to 4 for n = 8\.$/],
  // Exponent form is a number, refused with the plain decimal to write.
  ["?input=tone:1e1", /^F "1e1" is written with an exponent: write it as a plain decimal, such as 2\.5 or 1000\.$/],
  ["?input=impulse:1e0", /^t "1e0" is written with an exponent: write it as a plain decimal/],
  ["?n=8&input=tone:1e-7", /^F "1e-7" is written with an exponent/],
  ["?n=8e0", /^n "8e0" is written with an exponent: write it as a plain decimal, such as 2\.5 or 1000\.$/],
  ["?step=1E0", /^step "1E0" is written with an exponent/],
  ["?n=4&values=1,1e2,3,4", /^Value 2, "1e2", is written with an exponent: write it as a plain decimal, such as 2\.5 or 1000\.$/],
  ["?n=4&values=1,2,3,1e-2-2.5e1i", /^Value 4, "1e-2-2\.5e1i", is written with an exponent/],
  ["?n=4&values=1,2e0i,3,4", /^Value 2, "2e0i", is written with an exponent/],
  ["?n=4&values=1,1e400,3,4", /^Value 2, "1e400", is written with an exponent/],
  // The step.
  ["?step=5", /^step = 5 is outside 0 to 4 for n = 8\.$/],
  ["?n=4&step=4", /^step = 4 is outside 0 to 3 for n = 4\.$/],
  ["?step=-1", /^step = -1 is outside 0 to 4 for n = 8\.$/],
  ["?step=1.5", /^step "1\.5" is not a whole number: give the step to show, from 0 to 4\.$/],
  ["?step=all", /^step "all" is not a number/],
  ["?step=", /^The parameter step is empty\.$/],
  ["?n=4&values=1,2,3", /^There are 3 values: n = 4 takes 4\.$/],
  ["?n=4&values=1", /^There is 1 value: n = 4 takes 4\.$/],
  ["?values=1,2,3", /^There are 3 values: give 4, 8, 16 or 32, or say n\.$/],
  ["?values=5", /^There is 1 value: give 4, 8, 16 or 32, or say n\.$/],
  ["?values=%20%20", /^There are no values: give 4, 8, 16 or 32, separated by commas\.$/],
  ["?n=4&values=1,,3,4", /^Value 2 is empty\.$/],
  ["?n=4&values=1,%20%20,3,4", /^Value 2 is empty\.$/],
  ["?n=4&values=1,2j,3,4", /^Value 2, "2j", is not a number/],
  ["?n=4&values=1,2--1i,3,4", /^Value 2, "2--1i", is not a number/],
  ["?n=4&values=1,%2B2,3,4", /^Value 2, "\+2", is not a number/],
  // Text longer than any number or value is refused, with its length,
  // before it is read.
  [`?n=${"8".repeat(401)}`, /^n is 401 characters long: it must be 4, 8, 16 or 32\.$/],
  [`?input=tone:${"1".repeat(401)}`, /^F is 401 characters long, more than a number takes: give the cycles over the n samples, in bins, from 0 to 4\.$/],
  [`?step=${" ".repeat(400)}1`, /^step is 401 characters long, more than a number takes/],
  [`?n=4&values=1,${"1".repeat(400)}%2B${"1".repeat(400)}ix,3,4`, /^Value 2 is 803 characters long, more than a value takes\.$/],
  [`?n=4&values=${"1".repeat(3205)}`, /^The values are 3205 characters long, more than 4 values take\.$/],
  ["?n=4&values=1,2%20-%201i,3,4", /^Value 2, "2 - 1i", is not a number: write it as 1, -0\.5, 2-1i or 0\.5i\.$/],
  ["?n=4&values=1,2+1i,3,4", /^Value 2, "2 1i", is not a number: write it as 1, -0\.5, 2-1i or 0\.5i\. In a link, \+ reads as a space: write it as %2B, as in 1%2B2i\.$/],
  ["?n=4&values=1,Infinity,3,4", /^Value 2, "Infinity", is not a number/],
  ["?n=4&values=1,100.5,3,4", /^Value 2, 100\.5, has a part outside −100 to 100\.$/],
  ["?n=4&values=1,2-100.5i,3,4", /^Value 2, 2-100\.5i, has a part outside −100 to 100\.$/],
  ["?n=4&input=constant&values=1,2,3,4", /^The query gives both input and values: give one of them\.$/],
  // Echoed as given: quotes and backslashes as they are, a tab by its code
  // point, a long value cut where it does not split a surrogate pair.
  ["?n=4&values=1,2,3,a%22b%5Cc%09d", /^Value 4, "a"b\\cU\+0009d", is not a number/],
  [`?n=4&values=1,2,3,${"x".repeat(39)}%F0%9F%98%80`, /^Value 4, "x{39}…", is not a number/],
  // Characters that show as nothing are not trimmed: each is refused and
  // named by its code point.
  ["?input=impulse:%E2%80%8B1", /^t "U\+200B1" is not a number/],
  ["?input=tone:2.5%EF%BB%BF", /^F "2\.5U\+FEFF" is not a number/],
  ["?n=8%C2%A0", /^n is "8U\+00A0": it must be/],
  ["?n=4&values=%EF%BB%BF1,2,3,4", /^Value 1, "U\+FEFF1", is not a number/],
  ["?n=4&values=1,2%E2%80%8D,3,4", /^Value 2, "2U\+200D", is not a number/],
  ["?n=4&values=1,2,3,%E3%80%804", /^Value 4, "U\+30004", is not a number/],
  ["?step=1%E2%81%A0", /^step "1U\+2060" is not a number/],
  // Characters that reorder text are named, not echoed.
  ["?n=4&values=%E2%80%AE1,2,3,4", /^The URL holds U\+202E, a control character that reorders the text around it: the page refuses it\.$/],
  ["?n=8&input=tone:1%E2%81%A6", /^The URL holds U\+2066, a control character/],
  ["?n%D8%9C=8", /^The URL holds U\+061C, a control character/],
];

for (const [query, message] of invalid) {
  test(`refuses ${query.length > 100 ? `${query.slice(0, 60)}… (${query.length} characters)` : query}`, () => {
    const read = readQuery(query);
    assert.equal(read.state, undefined);
    assert.match(plain(read.message), message);
    assert.doesNotMatch(read.message, /[\u202A-\u202E\u2066\u2067\u200E\u200F\u061C\u200B\u200D\u2060\uFEFF\u00A0\u3000]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
}

// Typed values, as the field reads them: what is taken, and what is refused
// with which message.
const typed = [
  [" 1 , 2-1i,  0.5i ,i", [[1, 0], [2, -1], [0, 0.5], [0, 1]]],
  ["\u22121,\u22122\u2212i,-0.5,.25", [[-1, 0], [-2, -1], [-0.5, 0], [0.25, 0]]],
  ["1,2,3,\u202E4 abc", "Value 4 holds U+202E, a control character that reorders the text around it: the page refuses it."],
  ["1,\u200F2,3,4", "Value 2 holds U+200F, a control character that reorders the text around it: the page refuses it."],
  ['1,2,3,a"b\\c\td', 'Value 4, "\u2068a"b\\cU+0009d\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2,3,\u05D0\u05D1", 'Value 4, "\u2068\u05D0\u05D1\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1e2,2,3,4", 'Value 1, "\u20681e2\u2069", is written with an exponent: write it as a plain decimal, such as 2.5 or 1000.'],
  ["1,2,3,4E-1i", 'Value 4, "\u20684E-1i\u2069", is written with an exponent: write it as a plain decimal, such as 2.5 or 1000.'],
  ["1,\t2,3,4", 'Value 2, "\u2068U+00092\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2\u200B,3,4", 'Value 2, "\u20682U+200B\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2,\uFEFF3,4", 'Value 3, "\u2068U+FEFF3\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2,3,4\u00A0", 'Value 4, "\u20684U+00A0\u2069", is not a number: write it as 1, -0.5, 2-1i or 0.5i.'],
  ["1,2,3, ", "Value 4 is empty."],
  ["   ", "There are no values: give 4, separated by commas."],
  ["1,2,3,-101", "Value 4, \u2068-101\u2069, has a part outside −100 to 100."],
];

for (const [text, expected] of typed) {
  test(`typed values ${JSON.stringify(text)}`, () => {
    const read = readValues(text, 4);
    if (typeof expected === "string") {
      assert.deepEqual(read, { message: expected });
    } else {
      assert.deepStrictEqual(read, { values: expected.map(([re, im]) => ({ re, im })) });
    }
  });
}

// A preset's parameter as its field reads it: [kind, text, n, the
// parameter taken or the message].
const parameters = [
  ["impulse", " 2 ", 8, 2],
  ["impulse", "7", 8, 7],
  ["impulse", "3.0", 4, 3],
  ["tone", "\u22120", 8, 0],
  ["tone", "16", 32, 16],
  ["impulse", "", 8, "t is empty: give the time of the impulse, from 0 to 7."],
  ["impulse", "-1", 8, "t = \u2068-1\u2069 is outside 0 to 7 for n = 8."],
  ["impulse", "4", 4, "t = \u20684\u2069 is outside 0 to 3 for n = 4."],
  ["impulse", "1e0", 8, 't "\u20681e0\u2069" is written with an exponent: write it as a plain decimal, such as 2.5 or 1000.'],
  ["impulse", "0.5", 8, 't "\u20680.5\u2069" is not a whole number: give the time of the impulse, from 0 to 7.'],
  ["cos", " 1.5 ", 8, 'K "\u20681.5\u2069" is not a whole number: give the cycles over the n samples, a bin, from 0 to 4.'],
  ["sin", "5", 8, "K = \u20685\u2069 is outside 0 to 4 for n = 8."],
  ["tone", "2.5e0", 8, 'F "\u20682.5e0\u2069" is written with an exponent: write it as a plain decimal, such as 2.5 or 1000.'],
  ["tone", "abc", 8, 'F "\u2068abc\u2069" is not a number: give the cycles over the n samples, in bins, from 0 to 4.'],
  ["tone", "\u200B2", 8, 'F "\u2068U+200B2\u2069" is not a number: give the cycles over the n samples, in bins, from 0 to 4.'],
  ["tone", "2\uFEFF", 8, 'F "\u20682U+FEFF\u2069" is not a number: give the cycles over the n samples, in bins, from 0 to 4.'],
  ["tone", "\u20602", 8, 'F "\u2068U+20602\u2069" is not a number: give the cycles over the n samples, in bins, from 0 to 4.'],
  ["tone", "\t2", 8, 'F "\u2068U+00092\u2069" is not a number: give the cycles over the n samples, in bins, from 0 to 4.'],
  ["tone", "\u200F2", 8, "F holds U+200F, a control character that reorders the text around it: the page refuses it."],
];

for (const [kind, text, n, expected] of parameters) {
  test(`${kind} at n = ${n}, parameter ${JSON.stringify(text)}`, () => {
    const read = readParameter(kind, text, n);
    assert.deepStrictEqual(read, typeof expected === "number" ? { parameter: expected } : { message: expected });
  });
}

// The values field filled from a column: a part below 1e-12 of the column's
// largest part is rounding and made 0, in the field and in the values fft
// gets.
const columnTexts = [
  [[[0, 0], [1, 0], [1.2246467991473532e-16, 0], [-1, -2.4492935982947064e-16]], "0, 1, 0, -1"],
  [[[1e-12, 0], [1, 0], [0, 0], [0, 0]], "0.000000000001, 1, 0, 0"],
  [[[1e-16, 1e-17], [0, 0], [0, 0], [0, 0]], "0.0000000000000001+0.00000000000000001i, 0, 0, 0"],
  [[[0.5, 0.5], [-0, 0], [-0.0000012, 1], [0, 0]], "0.5+0.5i, -0, -0.0000012+1i, 0"],
];

for (const [values, text] of columnTexts) {
  test(`values ${JSON.stringify(values)} are written in the field as ${text}`, () => {
    const column = valuesOf(values.map(([re, im]) => ({ re, im })));
    assert.equal(valuesText(column), text);
    assert.deepStrictEqual(readValues(text, 4), { values: column });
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
const tiny = [Number.MIN_VALUE, 2.2250738585072014e-308, 1e-300, 1e-7, 1.5e-7, 1e-6 - 2 ** -72, 1e-6];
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
      assert.deepStrictEqual(read.state, { ...state, step: "all" });
      assert.equal(read.query, query);
      // The values field, filled from the state, reads back as the state.
      if (state.kind === "values") {
        assert.deepStrictEqual(readValues(valuesText(state.values), state.n), { values: state.values });
      }
    } else {
      assert.equal(read.state, undefined, query);
      assert.match(plain(read.message), /is outside|has a part outside/);
    }
  });
}
