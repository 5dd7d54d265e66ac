// The text rules that both pages share: how a number is read and how a value
// is echoed in a message.
import assert from "node:assert/strict";
import { test } from "node:test";

import { echoed, readDecimal } from "../text.js";

const numbers = [
  ["1000", { value: 1000 }],
  ["2.5", { value: 2.5 }],
  [".5", { value: 0.5 }],
  ["1.", { value: 1 }],
  ["007", { value: 7 }],
  ["-3", { value: -3 }],
  ["-0", { value: -0 }],
  ["0.0000001", { value: 1e-7 }],
  [" 2 ", { value: 2 }],
  ["1000 ", { value: 1000 }],
  ["", { fault: "empty" }],
  ["   ", { fault: "empty" }],
  ["1e5", { fault: "exponent" }],
  ["1e-7", { fault: "exponent" }],
  ["1E308", { fault: "exponent" }],
  ["-2.5e0", { fault: "exponent" }],
  ["+1e2", { fault: "not a number" }],
  ["+1", { fault: "not a number" }],
  ["0x10", { fault: "not a number" }],
  ["Infinity", { fault: "not a number" }],
  ["NaN", { fault: "not a number" }],
  ["1,5", { fault: "not a number" }],
  ["1.2.3", { fault: "not a number" }],
  ["--1", { fault: "not a number" }],
  [".", { fault: "not a number" }],
  ["-", { fault: "not a number" }],
  ["1\t", { fault: "not a number" }],
  ["1\u00A0", { fault: "not a number" }],
  ["10\u200B00", { fault: "not a number" }],
  ["١٠", { fault: "not a number" }],
];

// Long texts, read in time linear in their length: a pattern that could
// match them in many ways would take hours over these.
const long = 200000;
numbers.push(
  [`${"1".repeat(long)}x`, { fault: "not a number" }],
  [`${"1".repeat(long)}e`, { fault: "not a number" }],
  [`1${" ".repeat(long)}x`, { fault: "not a number" }],
  [`${" ".repeat(long)}1${" ".repeat(long)}`, { value: 1 }],
  [`-${"0".repeat(long)}.5`, { value: -0.5 }],
  [`.${"5".repeat(long)}e1x`, { fault: "not a number" }],
);

for (const [text, expected] of numbers) {
  test(`readDecimal(${JSON.stringify(text.length > 50 ? `${text.slice(0, 20)}…${text.slice(-20)}` : text)})`, () => {
    assert.deepEqual(readDecimal(text), expected);
  });
}

// Characters that show as nothing, or as a space, are echoed by code point;
// visible ones, the plain space among them, as they are.
const echoes = [
  ["10\u200B00", "10U+200B00"],
  ["\uFEFF1000", "U+FEFF1000"],
  ["a\u200Cb\u200Dc\u2060d", "aU+200CbU+200DcU+2060d"],
  ["1\u00AD0", "1U+00AD0"],
  ["1000\u00A0", "1000U+00A0"],
  ["1\u2003 2", "1U+2003 2"],
  ["1\u3000", "1U+3000"],
  ["1\u2028\u2029", "1U+2028U+2029"],
  ["\t1\n\r\u0000\u007F\u0085", "U+00091U+000AU+000DU+0000U+007FU+0085"],
  ["\u115F\u1160\u3164\uFFA0\u2800", "U+115FU+1160U+3164U+FFA0U+2800"],
  ["a\uFE0F\u034F\u180E", "aU+FE0FU+034FU+180E"],
  ["b\u{E0101}\u{E0041}", "bU+E0101U+E0041"],
  ["1 000", "1 000"],
  ["אב", "אב"],
  ["😀", "😀"],
];

for (const [text, shown] of echoes) {
  test(`echoed(${JSON.stringify(text)})`, () => {
    assert.equal(echoed(text), `\u2068${shown}\u2069`);
  });
}
